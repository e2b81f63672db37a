#include <windows.h>

#include <string>

#include "brennix/app/WindowClass.h"

namespace brennix::app {

bool TopLevelWindowClassExists(const std::string& className) {
    if (className.empty()) return false;
    const int length = MultiByteToWideChar(CP_UTF8, 0, className.data(),
                                           static_cast<int>(className.size()), nullptr, 0);
    if (length <= 0) return false;
    std::wstring name(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, className.data(), static_cast<int>(className.size()),
                        name.data(), length);
    return FindWindowW(name.c_str(), nullptr) != nullptr;
}

}  // namespace brennix::app
