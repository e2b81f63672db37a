#pragma once
// Text from files and devices on its way to a terminal.
#include <string>
#include <string_view>

namespace brennix {

// `text` with every byte that could steer a terminal written as \xNN: C0
// controls, DEL, C1 controls (U+0080..U+009F), the bidirectional controls
// (U+202A..U+202E, U+2066..U+2069) and bytes that are not valid UTF-8.
// Printable UTF-8 passes unchanged.
std::string Printable(std::string_view text);

// The first character that has no place in a line of UTF-8 text, as its bytes
// in hex ("0x1B", "0xC2 0x9B"): a control character (C0, DEL, C1) or a byte
// that is not UTF-8 ("0xFF, not UTF-8"). Empty when there is none.
std::string UnfitCharacter(std::string_view text);

// True when the Windows-1252 text holds a control character (below 0x20, or 0x7F).
bool HasControlCharacter(std::string_view cp1252);

}  // namespace brennix
