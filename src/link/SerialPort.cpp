/*
 * Builds the text of a port failure from its parts, leaving out empty ones.
 */
#include "brennix/link/SerialPort.h"

namespace brennix {

std::string PortErrorText(const char* text, int systemCode) {
    if (systemCode == 0) return text;
    return Fill(Text(LinkText::kErrorCode), {text, std::to_string(systemCode)});
}

std::string PortFailure::Detail() const {
    std::string out = systemWords.empty() ? std::string() : systemWords + ".";
    // With words "Access denied" and advice "Close it", this gives "Access denied. Close it";
    // advice alone gets no leading blank.
    if (!advice.empty()) out += (out.empty() ? "" : " ") + advice;
    return out;
}

std::string PortFailure::Message() const {
    const std::string detail = Detail();
    return detail.empty() ? FirstLine() : FirstLine() + "\r\n" + detail;
}

}  // namespace brennix
