#include "PortAdvice.h"

#include "brennix/port/SystemError.h"
#include "brennix/text/StrNatComp.h"

namespace brennix {

PortFailure MakeFailure(const char* text, int code, PortFault fault, std::string advice) {
    PortFailure f;
    f.text = text;
    f.systemCode = code;
    if (code != 0) f.systemWords = SystemErrorText(code);
    f.fault = fault;
    f.advice = std::move(advice);
    return f;
}

PortFailure OpenFailure(int code, const OpenContext& c) {
    // Nothing chosen is a port that is not there, whatever the call said.
    const PortFault fault = c.name.empty() ? PortFault::kNotFound : OpenFaultOf(code);
    std::string text;
    switch (fault) {
        case PortFault::kNotFound:
            text =
                advice::NotFound(c.name, c.listPorts ? c.listPorts() : std::vector<std::string>{});
            break;
        case PortFault::kDenied:
            text = advice::Denied(c.group ? c.group() : std::string());
            break;
        case PortFault::kBusy:
            text = advice::Busy(c.holder ? c.holder() : std::string());
            break;
        case PortFault::kNotSerial:
            text = advice::NotSerial(c.name);
            break;
        case PortFault::kNoDescriptors:
            text = advice::NoDescriptors(c.fileLimit);
            break;
        case PortFault::kGone:
        case PortFault::kOther:
            break;
    }
    return MakeFailure(port_text::kOpen, code, fault, text);
}

}  // namespace brennix

namespace brennix::advice {

std::string NotFound(const std::string& name, std::vector<std::string> systemPorts) {
    const std::string lead = name.empty() ? "No port was chosen. " : "";
    if (systemPorts.empty()) return lead + "This system lists no serial ports.";
    SortNaturally(systemPorts);
    std::string list;
    for (const auto& n : systemPorts) list += (list.empty() ? "" : ", ") + n;
    return lead + "Serial ports on this system: " + list + ".";
}

std::string Busy(const std::string& holder) {
    return holder.empty() ? "The port is in use by another program."
                          : "The port is in use by another program (" + holder + ").";
}

std::string Denied(const std::string& group) {
    if (group.empty() || group == "root") return "Ask the administrator for access to the port.";
    return "The port belongs to the group '" + group + "': join it with 'sudo usermod -aG " +
           group + " $USER', then log out and in again.";
}

std::string NotSerial(const std::string& name) { return "'" + name + "' is not a serial port."; }

std::string Gone() { return "The port was closed from the other end (device unplugged or reset)."; }

std::string NoDescriptors(long limit) {
    const std::string many = limit > 0 ? std::to_string(limit) + " files" : "no more files";
    return "This program may have " + many +
           " open at once (ulimit -n): raise that limit or update fewer devices at once.";
}

std::string WriteTimedOut(int ms) {
    return "The port did not take the frame within " + std::to_string(ms) + " ms.";
}

}  // namespace brennix::advice
