#include <windows.h>

#include <string>

#include "WindowClass.h"

namespace brennix::app {

bool TopLevelWindowClassExists(const QString& className) {
    const std::wstring name = className.toStdWString();
    return FindWindowW(name.c_str(), nullptr) != nullptr;
}

}  // namespace brennix::app
