/*
 * Converts the UTF-8 class name to wide text and asks FindWindowW for a top-level window, whatever
 * its title.
 */
#include <windows.h>

#include <string>

#include "brennix/app/WindowClass.h"
#include "brennix/text/Wide.h"

namespace brennix::app {

bool TopLevelWindowClassExists(const std::string& className) {
    if (className.empty()) return false;
    const std::wstring name = WideFromUtf8(className);
    if (name.empty()) return false;
    return FindWindowW(name.c_str(), nullptr) != nullptr;
}

}  // namespace brennix::app
