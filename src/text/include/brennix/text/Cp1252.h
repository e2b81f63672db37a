#pragma once
// Windows-1252, the 8-bit character set of the device's texts.
#include <optional>
#include <string>
#include <string_view>

namespace brennix {

// Upper-case form of one Windows-1252 character (letters only; others unchanged).
unsigned char Cp1252Upper(unsigned char c);

// UTF-8 to Windows-1252; nothing when a character has no Windows-1252 code
// or the input is not valid UTF-8.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);

// Windows-1252 to UTF-8. The five unassigned codes map to U+FFFD.
std::string Cp1252ToUtf8(std::string_view text);

}  // namespace brennix
