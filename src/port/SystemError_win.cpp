#include <windows.h>

#include "PortTexts.h"
#include "SystemError.h"
#include "brennix/port/SystemPort.h"
#include "brennix/text/Wide.h"

namespace brennix {

std::string SystemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // The user's language may need any character: UTF-8, never the ANSI code page.
    std::string text = length ? Utf8FromWide({buffer, length})
                              : Fill(Text(PortText::kSystemCode), {std::to_string(code)});
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.' ||
                             text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

bool IoCodeMeansGone(int code) {
    // What drivers of USB adapters answer when the adapter was pulled out
    // during I/O: the access-denied and time-out codes included, for the
    // handle is dead then, whatever the driver calls it. "Not ready" after a
    // good open is a device that went away (Wine gives it for a hung-up line).
    switch (code) {
        case ERROR_ACCESS_DENIED:
        case ERROR_NOT_READY:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_SEM_TIMEOUT:
        case ERROR_OPERATION_ABORTED:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

PortFault OpenFaultOf(int code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return PortFault::kNotFound;
        // Windows says "access denied" for a port that another program holds.
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return PortFault::kBusy;
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_NO_SYSTEM_RESOURCES:
            return PortFault::kNoDescriptors;
        default:
            return PortFault::kOther;
    }
}

// COM names are no paths: every name of a port is the same name.
std::string PortSystemLocation(const std::string& name) { return name; }

std::string PortGroup(const std::string&) { return {}; }
bool InPortGroup(const std::string&) { return false; }

}  // namespace brennix
