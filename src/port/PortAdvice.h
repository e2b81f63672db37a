#pragma once
// What to tell a person about a port that failed, whatever the system.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "brennix/link/SerialPort.h"

namespace brennix {

// A failure of the call that `text` names, with the system's words for `code`.
PortFailure MakeFailure(const char* text, int code, PortFault fault, std::string advice = {});

// What the system can tell about a port that would not open, asked only
// for the kind of failure that needs it.
struct OpenContext {
    std::string name;
    std::function<std::vector<std::string>()> listPorts;  // the system's port names
    std::function<std::string()> group;                   // the group owning the device
    std::function<bool()> inGroup;                        // we are a member of it already
    std::function<std::string()> holder;                  // who holds the port
    long fileLimit = 0;                                   // files the program may have open
};
// The failure of an open that gave `code`, with the advice for its kind.
PortFailure OpenFailure(int code, const OpenContext& context);

// The speed a driver really set, against the one asked for: some fall back
// to another when their divisor cannot make it. Within 2 % nothing is said;
// within 5 % a note; beyond that the line cannot carry the device's frames.
struct SpeedCheck {
    PortStatus failure;
    std::string note;
};
SpeedCheck CheckSpeed(std::int32_t asked, std::int32_t set);

}  // namespace brennix

namespace brennix::advice {

std::string NotFound(const std::string& name, std::vector<std::string> systemPorts);
// `holder`: "process 123, brennix-flash", or empty when unknown.
std::string Busy(const std::string& holder);
// `group`: the group owning the device, or empty; `member`: we are in it.
std::string Denied(const std::string& group, bool member = false);
std::string NotSerial(const std::string& name);
std::string Gone();
// `limit`: how many files the program may have open, or 0 when unknown.
std::string NoDescriptors(long limit);
std::string WriteTimedOut(std::chrono::milliseconds allowed);
std::string SpeedRefused(int baud);

}  // namespace brennix::advice
