#include <windows.h>

#include "brennix/port/SystemError.h"

namespace brennix {

int LastSystemError() { return static_cast<int>(GetLastError()); }
void ClearSystemError() { SetLastError(0); }

std::string SystemErrorText(int code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : "Error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' ||
                             text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

int SystemCodeFromText(const std::string& text) {
    std::string wanted = text;
    while (!wanted.empty() && (wanted.back() == '.' || wanted.back() == ' ')) wanted.pop_back();
    // The codes a port can fail with lie low; ERROR_DEVICE_NOT_CONNECTED is 1167.
    for (int code = 1; code < 1300; ++code) {
        if (SystemErrorText(code) == wanted) return code;
    }
    return 0;
}

// Windows says "access denied" for a port that another program holds.
int BusySystemCode() { return ERROR_ACCESS_DENIED; }

PortFault OpenFaultOf(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: return PortFault::kNotFound;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION: return PortFault::kBusy;
        default: return PortFault::kOther;
    }
}

// COM names are no paths: every name of a port is the same name.
std::string PortSystemLocation(const std::string& name) { return name; }

std::string PortGroup(const std::string&) { return {}; }

}  // namespace brennix
