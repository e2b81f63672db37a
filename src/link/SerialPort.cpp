#include "brennix/link/SerialPort.h"

namespace brennix {

std::string PortErrorText(const char* text, int systemCode) {
    std::string out = text;
    if (systemCode != 0) out += " (Error: " + std::to_string(systemCode) + ")";
    return out;
}

}  // namespace brennix
