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
#include "brennix/text/Printable.h"

namespace brennix::flash {
namespace {

std::string Hex32(std::uint32_t v) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", v);
    return buf;
}

QJsonValue OrNull(const std::optional<int>& v) { return v ? QJsonValue(*v) : QJsonValue(); }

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

// Names are bytes: one that is not UTF-8 is shown escaped, never mangled. A
// backslash is doubled whenever escapes are possible, so that the byte 0xFF
// and the four characters "\xFF" never give the same name.
QString NameText(const std::string& name) {
    QString text = QString::fromStdString(name);
    const bool utf8 = text.toStdString() == name;
    if (utf8 && name.find('\\') == std::string::npos) return text;
    std::string doubled;
    for (const char c : name) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return QString::fromStdString(utf8 ? doubled : Printable(doubled));
}

// "[####......]": `width` marks between the brackets, `percent` of them done.
std::string Bar(int width, int percent) {
    const int filled = width * percent / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(width - filled), '.') + "]";
}

std::string Cell(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

}  // namespace

ImageFacts FactsOf(const FirmwareImage& image) {
    const BiosHeader& header = image.Header();
    const QByteArray block(reinterpret_cast<const char*>(image.Block().data()),
                           static_cast<qsizetype>(image.Block().size()));
    return {std::to_string(header.VerMajor()) + "." + std::to_string(header.VerMinor()),
            Hex32(header.ImageTag()), Cp1252ToUtf8(header.InfoText()), header.ProgramSize(),
            QCryptographicHash::hash(block, QCryptographicHash::Sha256).toHex().toStdString()};
}

std::string NewRunId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::random_device random;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%011llX-%08X", static_cast<unsigned long long>(ms),
                  static_cast<unsigned>(random()));
    return buf;
}

std::string AttemptMessage(const Attempt& a) {
    if (!a.notStarted.empty()) return Fill(Text(FlashText::kNotStarted), {a.notStarted});
    return OutcomeMessage(a.outcome);
}

std::string AttemptAdvice(const Attempt& a) {
    return a.notStarted.empty() ? WhatToDo(a.outcome) : std::string();
}

UnitResult ResultOf(const Attempt& last) {
    if (!last.notStarted.empty()) return UnitResult::kFailed;
    const UpdateOutcome& o = last.outcome;
    if (o.ok) return UnitResult::kOk;
    if (o.cancelled) return UnitResult::kCancelled;
    return o.step == UpdateStep::kOpen ? UnitResult::kNotOpened : UnitResult::kFailed;
}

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

const char* StepName(UpdateStep step) {
    // In the order of UpdateStep.
    static constexpr FlashText kStepNames[] = {FlashText::kStepOpen,  FlashText::kStepIdentify,
                                               FlashText::kStepCpuId, FlashText::kStepErase,
                                               FlashText::kStepWrite, FlashText::kStepFinish};
    const auto at = static_cast<std::size_t>(step);
    return at < std::size(kStepNames) ? Text(kStepNames[at]) : "?";
}

const char* StepName(const Attempt& a) {
    return a.notStarted.empty() ? StepName(a.outcome.step) : Text(FlashText::kStepStart);
}

std::string TraceResult(const LinkResult& result) {
    switch (result.kind()) {
        case LinkResult::Kind::kDevice: {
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

std::string CpuIdText(const UpdateOutcome& outcome) {
    if (!outcome.cpuId) return {};
    std::string out;
    for (std::uint8_t b : *outcome.cpuId) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02X", b);
        out += buf;
    }
    return out;
}

QByteArray JsonRecord(const Attempt& a, const ImageFacts& image, const RunFacts& run) {
    const UpdateOutcome& o = a.outcome;
    QJsonObject record;
    record["port"] = NameText(a.port);
    record["port_path"] = a.portPath.empty() ? QJsonValue() : QJsonValue(NameText(a.portPath));
    record["label"] = a.label.empty() ? QJsonValue() : QJsonValue(NameText(a.label));
    record["run"] = QString::fromStdString(run.run);
    record["unit"] = a.unit.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(a.unit));
    record["station"] = NameText(run.station);
    QJsonObject fields;
    for (const auto& [key, value] : run.fields) {
        fields[QString::fromStdString(key)] = NameText(value);
    }
    record["fields"] = fields;
    record["version"] = QString::fromStdString(run.version);
    record["final"] = a.final;
    record["ok"] = o.ok;
    record["attempt"] = a.attempt;
    if (o.ok) {
        record["step"] = QJsonValue();
        record["message"] = QJsonValue();
    } else {
        record["step"] = StepName(a);
        QString message = QString::fromStdString(AttemptMessage(a));
        message.replace("\r\n", "\n");
        record["message"] = message;
    }
    const std::string advice = AttemptAdvice(a);
    record["advice"] = advice.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(advice));
    record["status"] = OrNull(o.status);
    record["system_error"] = OrNull(o.systemError);
    record["address"] = o.address ? QJsonValue(static_cast<qint64>(*o.address)) : QJsonValue();
    record["cpu_id"] = o.cpuId ? QJsonValue(QString::fromStdString(CpuIdText(o))) : QJsonValue();
    record["image"] = QJsonObject{{"version", QString::fromStdString(image.version)},
                                  {"tag", QString::fromStdString(image.tag)},
                                  {"info", QString::fromStdString(image.info)},
                                  {"bytes", static_cast<qint64>(image.bytes)},
                                  {"sha256", QString::fromStdString(image.sha256)},
                                  {"path", run.imagePath ? QJsonValue(NameText(*run.imagePath))
                                                         : QJsonValue()}};
    record["pages"] = static_cast<qint64>(o.pagesAcknowledged);
    QJsonArray notes;
    for (const std::string& note : o.notes) notes.append(QString::fromStdString(note));
    record["notes"] = notes;
    record["started"] = a.started.toUTC().toString(Qt::ISODateWithMs);
    record["seconds"] = std::round(a.seconds * 1000) / 1000;
    return QJsonDocument(record).toJson(QJsonDocument::Compact);
}

QByteArray JsonPort(const PortFacts& p) {
    const auto text = [](const std::string& s) {
        return s.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(s));
    };
    const auto id = [](const std::optional<std::uint16_t>& v) {
        if (!v) return QJsonValue();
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
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::string PortLine(const PortFacts& p) {
    std::vector<std::string> facts;
    if (!p.description.empty()) facts.push_back(p.description);
    if (!p.manufacturer.empty()) facts.push_back(p.manufacturer);
    if (!p.serialNumber.empty()) {
        facts.push_back(Fill(Text(FlashText::kSerialNumber), {p.serialNumber}));
    }
    if (p.vid && p.pid) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(*p.vid),
                      static_cast<unsigned>(*p.pid));
        facts.push_back(buf);
    }
    if (p.latencyTimerMs) {
        facts.push_back(Fill(Text(FlashText::kLatencyTimer), {std::to_string(*p.latencyTimerMs)}));
    }
    std::string line = Printable(p.name);
    for (std::size_t i = 0; i < facts.size(); ++i) {
        line += (i == 0 ? "  " : ", ") + Printable(facts[i]);
    }
    return line;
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
        const std::string cpu = o.cpuId ? CpuIdText(o) : Text(FlashText::kNoCpuId);
        std::string line = (labelWidth ? Cell(Printable(a.label), labelWidth) + "  " : "") +
                           Cell(Printable(a.port), portWidth) + "  " + Cell(result, 9) + "  " +
                           Cell(std::to_string(a.attempt), 8) + "  " + Cell(cpu, 8) + "  " +
                           seconds;
        if (!o.ok) {
            line += "  " + OneLine(AttemptMessage(a));
            if (const std::string advice = AttemptAdvice(a); !advice.empty()) line += " / " + advice;
        }
        out += line + "\n";
    }
    return out;
}

std::string ProgressLine(const ProgressView& v, int columns) {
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
    if (o.done > 0 && o.done < o.total && o.running > 0) {
        tail += "  " + Fill(Text(FlashText::kLeft),
                            {Clock(o.elapsed * static_cast<double>(o.total - o.done) /
                                   static_cast<double>(o.done))});
    }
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
