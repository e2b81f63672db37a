#pragma once
// UTF-8, the program's own encoding, to and from the UTF-16 of Windows' wide
// calls. Windows only.
#include <string>
#include <string_view>

namespace brennix {

std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace brennix
