#include "brennix/link/SerialPort.h"

namespace brennix {

std::string PortErrorText(const char* text, int systemCode) {
    std::string out = text;
    if (systemCode != 0) out += " (Error: " + std::to_string(systemCode) + ")";
    return out;
}

std::string PortFailure::Detail() const {
    std::string out = systemWords.empty() ? std::string() : systemWords + ".";
    if (!advice.empty()) out += (out.empty() ? "" : " ") + advice;
    return out;
}

std::string PortFailure::Message() const {
    const std::string detail = Detail();
    return detail.empty() ? FirstLine() : FirstLine() + "\r\n" + detail;
}

}  // namespace brennix
