#include "brennix/flash/Report.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string_view>

#include "brennix/flash/FlashTexts.h"
#include "brennix/text/Cp1252.h"
#include "brennix/text/Lines.h"
#include "brennix/text/Printable.h"

namespace brennix::flash {
namespace {

std::string Clock(double seconds) {
    const long s = std::lround(std::max(0.0, seconds));
    char buf[32];
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

// The message on one line: its own lines joined, everything escaped.
std::string OneLine(const std::string& message) {
    std::string out;
    for (const std::string& line : SplitLines(message)) {
        if (!out.empty()) out += " / ";
        out += Printable(line);
    }
    return out;
}

// "[####......]": `width` marks between the brackets, `percent` of them done.
std::string Bar(int width, int percent) {
    // Rounds down, so 99 percent of 40 marks fills 39 and the bar is full only at 100. The
    // percentage has to lie within 0 and 100: outside it one of the two lengths is negative and
    // turns huge in the cast.
    const int filled = width * percent / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "]";
}

// Pads with blanks counted in bytes. A longer text stays whole and pushes the rest of its row to
// the right.
std::string Cell(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

// The order of the tests decides: a reason in notStarted counts before the outcome is looked at,
// and an outcome with ok set counts as passed whatever its other fields say. Only a failure at the
// kOpen step gives kNotOpened.
UnitResult ResultOf(const Attempt& last) {
    if (!last.notStarted.empty()) return UnitResult::kFailed;
    const UpdateOutcome& o = last.outcome;
    if (o.ok) return UnitResult::kOk;
    if (o.cancelled) return UnitResult::kCancelled;
    return o.step == UpdateStep::kOpen ? UnitResult::kNotOpened : UnitResult::kFailed;
}

// A retry hides the result itself. A port that was not opened reads as failed here, so a caller
// that needs the difference must keep the UnitResult.
const char* ResultName(UnitResult result, bool retrying) {
    if (retrying) return Text(FlashText::kResultRetry);
    switch (result) {
        case UnitResult::kOk:
            return Text(FlashText::kResultOk);
        case UnitResult::kCancelled:
            return Text(FlashText::kResultCancelled);
        case UnitResult::kFailed:
        case UnitResult::kNotOpened:
            break;
    }
    return Text(FlashText::kResultFailed);
}

std::string TraceResult(const LinkResult& result) {
    switch (result.kind()) {
        case LinkResult::Kind::kDevice: {
            // Room for two hex digits and the closing zero: code 10 gives "0A".
            char buf[3];
            std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(result.Code()));
            return buf;
        }
        case LinkResult::Kind::kLinkFault:
            return Fill(Text(FlashText::kTraceFault),
                        {std::to_string(result.Code()), ErrorText(result.Code())});
        case LinkResult::Kind::kPort:
            return Fill(Text(FlashText::kTracePort), {result.port().FirstLine()});
        case LinkResult::Kind::kStopped:
            return Text(FlashText::kTraceStopped);
    }
    return Text(FlashText::kUnknown);
}

QByteArray JsonPort(const PortFacts& p) {
    // An empty fact becomes null, so the key stays in the object and a reader can tell "not known"
    // from a value.
    const auto text = [](const std::string& s) {
        return s.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(s));
    };
    const auto id = [](const std::optional<std::uint16_t>& v) {
        if (!v) return QJsonValue();
        // Four upper-case hex digits as a string, since JSON has no hex numbers: 1155 is written
        // as "0483".
        return QJsonValue(QString::asprintf("%04X", static_cast<unsigned>(*v)));
    };
    const QJsonObject o{
        {"name", QString::fromStdString(p.name)},
        {"location", text(p.location)},
        {"description", text(p.description)},
        {"manufacturer", text(p.manufacturer)},
        {"serial_number", text(p.serialNumber)},
        {"vid", id(p.vid)},
        {"pid", id(p.pid)},
        {"latency_timer_ms", p.latencyTimerMs ? QJsonValue(*p.latencyTimerMs) : QJsonValue()}};
    // Compact keeps the object on one line and adds no line end.
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::string PortLine(const PortFacts& p) {
    const std::string facts = PortFactsText(p);
    return Printable(p.name) + (facts.empty() ? "" : "  " + Printable(facts));
}

std::string SummaryTable(const std::vector<Attempt>& finals) {
    const std::string_view labelName = Text(FlashText::kLabelHead);
    const std::string_view portName = Text(FlashText::kPortHead);
    std::size_t portWidth = portName.size();
    std::size_t labelWidth = 0;
    for (const Attempt& a : finals) {
        portWidth = std::max(portWidth, Printable(a.port).size());
        if (!a.label.empty()) {
            labelWidth = std::max<std::size_t>({labelWidth, labelName.size(), a.label.size()});
        }
    }
    const std::string labelHead = labelWidth ? Cell(std::string(labelName), labelWidth) + "  " : "";
    std::string out = labelHead + Cell(std::string(portName), portWidth) + "  " +
                      Text(FlashText::kTableHead) + "\n";
    for (const Attempt& a : finals) {
        const UpdateOutcome& o = a.outcome;
        const char* result = ResultName(ResultOf(a));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%7.1f", a.seconds);
        const std::string cpu = o.cpuId ? CpuIdText(o.cpuId) : Text(FlashText::kNoCpuId);
        std::string line = (labelWidth ? Cell(Printable(a.label), labelWidth) + "  " : "") +
                           Cell(Printable(a.port), portWidth) + "  " + Cell(result, 9) + "  " +
                           Cell(std::to_string(a.attempt), 8) + "  " + Cell(cpu, 8) + "  " +
                           seconds;
        if (!o.ok) {
            line += "  " + OneLine(AttemptMessage(a));
            if (const std::string advice = AttemptAdvice(a); !advice.empty())
                line += " / " + advice;
        }
        out += line + "\n";
    }
    return out;
}

std::string ProgressLine(const ProgressView& v, int columns) {
    // 100LL makes the product 64 bits wide, so large images do not overflow it. An empty total
    // counts as 0 percent.
    const int percent = v.total ? static_cast<int>(100LL * v.done / v.total) : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%3d%%", percent);
    const std::string pct = buf;
    const std::string bytes =
        Fill(Text(FlashText::kBytes), {std::to_string(v.done), std::to_string(v.total)});
    std::snprintf(buf, sizeof buf, "%.1f", v.elapsed > 0 ? v.done / 1024.0 / v.elapsed : 0.0);
    const std::string rate = Fill(Text(FlashText::kRate), {buf});
    std::string times = Clock(v.elapsed);
    if (!v.state.empty()) {
        times += " " + v.state;
    } else if (v.done > 0 && v.done < v.total) {
        // Assumes that the rest goes as fast as the part already done: 10 seconds for a quarter
        // leaves 30. It is skipped at done 0, which would divide by zero, and a given state takes
        // its place.
        times +=
            " " + Fill(Text(FlashText::kLeft), {Clock(v.elapsed * (v.total - v.done) / v.done)});
    }

    const std::string port = Printable(v.port);
    std::vector<std::string> tail = {pct, bytes, rate, times};
    // Given up in this order when the terminal is too narrow for all of them.
    constexpr int kMinBar = 10;
    const auto width = [&](int bar) {
        std::size_t n = port.size();
        if (bar > 0) n += static_cast<std::size_t>(bar) + 4;  // "  [" and "]"
        for (const auto& t : tail) n += t.size() + 2;
        return static_cast<int>(n);
    };
    // The width is tested again before each removal, so no more is dropped than a bar of kMinBar
    // needs. The percentage is not in this list and always stays.
    for (const std::string* drop :
         std::initializer_list<const std::string*>{&rate, &bytes, &times}) {
        if (width(kMinBar) <= columns - 1) break;
        tail.erase(std::find(tail.begin(), tail.end(), *drop));
    }
    // One column spare: writing the last one makes some terminals wrap.
    int bar = std::min(40, columns - 1 - width(0) - 4);
    if (bar < kMinBar) bar = 0;
    std::string line = port;
    if (bar > 0) line += "  " + Bar(bar, percent);
    for (const auto& t : tail) line += "  " + t;
    // A name too long for the terminal still must not wrap the line.
    if (columns > 0 && static_cast<int>(line.size()) > columns - 1) {
        line.resize(static_cast<std::size_t>(std::max(0, columns - 1)));
    }
    return line;
}

std::string OverallLine(const Overall& o, int columns) {
    std::string head =
        Fill(Text(FlashText::kOverall),
             {std::to_string(o.passed), std::to_string(o.running), std::to_string(o.failed)});
    const int percent = o.total ? static_cast<int>(100 * o.done / o.total) : 0;
    char pct[16];
    std::snprintf(pct, sizeof pct, "%3d%%", percent);
    std::string tail = pct;
    // An estimate also needs a running unit, as without one the remaining work does not move.
    if (o.done > 0 && o.done < o.total && o.running > 0) {
        tail += "  " + Fill(Text(FlashText::kLeft),
                            {Clock(o.elapsed * static_cast<double>(o.total - o.done) /
                                   static_cast<double>(o.done))});
    }
    // The 6 is two blanks and two brackets for the bar, and two blanks before the tail. Less than
    // 10 marks drops the bar, as in ProgressLine.
    int bar = std::min(40, columns - 1 - static_cast<int>(head.size() + tail.size()) - 6);
    std::string line = head;
    if (bar >= 10) line += "  " + Bar(bar, percent);
    line += "  " + tail;
    if (columns > 0 && static_cast<int>(line.size()) > columns - 1) {
        line.resize(static_cast<std::size_t>(std::max(0, columns - 1)));
    }
    return line;
}

}  // namespace brennix::flash
