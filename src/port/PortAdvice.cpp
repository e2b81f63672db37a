#include "PortAdvice.h"

#include <cmath>
#include <cstdio>

#include "LatencyTimer.h"
#include "PortTexts.h"
#include "SystemError.h"
#include "brennix/port/Adapter.h"
#include "brennix/port/SystemPort.h"
#include "brennix/text/NatCompare.h"

namespace brennix {

PortFailure MakeFailure(const char* text, int code, PortFault fault, std::string advice) {
    PortFailure f;
    f.text = text;
    f.systemCode = code;
    // Code 0 stands for a failure without a system error, as in CheckSpeed, so no system words are
    // looked up.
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
            text = advice::Denied(c.group ? c.group() : std::string(), c.inGroup && c.inGroup());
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
        case PortFault::kSpeed:
        case PortFault::kOther:
            break;
    }
    return MakeFailure(Text(LinkText::kOpen), code, fault, text);
}

SpeedCheck CheckSpeed(std::int32_t asked, std::int32_t set) {
    if (asked <= 0 || set <= 0 || set == asked) return {};
    const double off = std::abs(static_cast<double>(set) - asked) * 100.0 / asked;
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.1f", off);
    if (off > 5.0) {
        return {MakeFailure(Text(LinkText::kState), 0, PortFault::kSpeed,
                            Fill(Text(PortText::kSpeedFellBack),
                                 {std::to_string(set), std::to_string(asked)})),
                {}};
    }
    if (off < 2.0) return {};
    return {std::nullopt,
            Fill(Text(PortText::kSpeedOff), {std::to_string(set), percent, std::to_string(asked)})};
}

namespace adapter {

std::string LatencyAdvice(const std::string& port, std::uint32_t pages) {
    // At 2 ms and below the wait is lost in the page's own 25 ms pause.
    constexpr int kHarmlessMs = 2;
    const std::optional<int> timer = LatencyTimerMs(PortSystemLocation(port));
    if (!timer || *timer <= kHarmlessMs || LowLatencyCanBeAsked()) return {};
    // A reply waits for the timer's next tick: half of it on average.
    char seconds[32];
    // With a 16 ms timer and 1000 pages: 1000 * 8 ms / 1000 = "8.0" seconds.
    std::snprintf(seconds, sizeof seconds, "%.1f", pages * (*timer / 2.0) / 1000.0);
    return Fill(Text(PortText::kLatencyAdvice), {port, std::to_string(*timer), seconds});
}

}  // namespace adapter

}  // namespace brennix

namespace brennix::advice {

std::string NotFound(const std::string& name, std::vector<std::string> systemPorts) {
    const std::string lead = name.empty() ? Text(PortText::kNoneChosen) : "";
    if (systemPorts.empty()) return lead + Text(PortText::kNoPorts);
    // Natural order puts COM2 before COM10; the list is taken by value so that it can be sorted
    // here.
    SortNaturally(systemPorts);
    std::string list;
    for (const auto& n : systemPorts) list += (list.empty() ? "" : ", ") + n;
    return lead + Fill(Text(PortText::kPortsHere), {list});
}

std::string Busy(const std::string& holder) {
    return holder.empty() ? Text(PortText::kBusy) : Fill(Text(PortText::kBusyBy), {holder});
}

std::string Denied(const std::string& group, bool member) {
    // Joining a group one is in already mends nothing.
    if (member && !group.empty()) return Fill(Text(PortText::kInGroupYetDenied), {group});
    if (group.empty() || group == "root") return Text(PortText::kAskAdmin);
    return Fill(Text(PortText::kJoinGroup), {group});
}

std::string NotSerial(const std::string& name) { return Fill(Text(PortText::kNotSerial), {name}); }

std::string Gone() { return Text(PortText::kGone); }

std::string NoDescriptors(long limit) {
    // The text is filled in two steps: the limit goes into a phrase, and the phrase into the
    // sentence.
    const std::string many = limit > 0 ? Fill(Text(PortText::kFiles), {std::to_string(limit)})
                                       : Text(PortText::kNoMoreFiles);
    return Fill(Text(PortText::kFileLimit), {many});
}

std::string WriteTimedOut(std::chrono::milliseconds allowed) {
    return Fill(Text(PortText::kWriteTimedOut), {std::to_string(allowed.count())});
}

std::string SpeedRefused(int baud) {
    return Fill(Text(PortText::kSpeedRefused), {std::to_string(baud)});
}

}  // namespace brennix::advice
