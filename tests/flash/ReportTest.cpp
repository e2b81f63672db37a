/*
 * Checks the text that flashing results are turned into: JSON records, summary tables, progress
 * lines, trace words, port listings and the tally of a long shift. The record and table tests
 * mostly start from one failed write, change a few fields and parse the JSON back, so escaping is
 * judged by what a reader gets. The progress tests sweep terminal widths instead, and the tally
 * test adds units one by one and looks at what is still listed.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include "brennix/flash/Report.h"
#include "brennix/flash/Tally.h"

namespace brennix::flash {
namespace {

// Builds a fresh attempt per call, so a test may alter its copy freely. The label, the final flag
// and the notes stay at their defaults; the record test relies on that when it expects null, true
// and an empty list.
Attempt Failed() {
    Attempt a;
    a.port = "/dev/ttyUSB1";
    a.portPath = "/dev/ttyUSB1";
    a.unit = "0193A2B4C5D-1A2B3C4D-7";
    a.attempt = 2;
    a.outcome.step = UpdateStep::kWrite;
    a.outcome.status = 0xC3;
    a.outcome.address = 0x08002400u;
    a.outcome.pagesAcknowledged = 4;
    a.outcome.cpuId = std::array<std::uint8_t, 4>{0x0A, 0xBC, 0x00, 0xFF};
    a.started = QDateTime(QDate(2026, 12, 15), QTime(9, 5, 7, 42), Qt::UTC);
    a.seconds = 1.23456;
    return a;
}

// The version 1.10 shows that it travels as text: as a number it would come back as 1.1.
const ImageFacts kImage{"1.10", "00000ABC", "Demo \xC3\xA4", 65536,
                        "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};
const RunFacts kRun{"0193A2B4C5D-1A2B3C4D",
                    "line-3",
                    {{"operator", "Anna K\xC3\xB6hler"}, {"work_order", "WO-4711"}},
                    "1.0",
                    "fw/line 3.img"};

TEST(FlashRecord, CarriesEveryFieldAScriptReads) {
    const QJsonObject o = QJsonDocument::fromJson(JsonRecord(Failed(), kImage, kRun)).object();
    // QJsonObject returns its keys sorted, so a key added to the record has to be entered here at
    // its alphabetical place.
    EXPECT_EQ(QStringList(o.keys()),
              QStringList({"address", "advice",    "attempt",      "cpu_id",  "fields",  "final",
                           "image",   "label",     "message",      "notes",   "ok",      "pages",
                           "port",    "port_path", "run",          "seconds", "started", "station",
                           "status",  "step",      "system_error", "unit",    "version"}));
    EXPECT_EQ(o["notes"].toArray(), QJsonArray()) << "an empty list when the port said nothing";
    EXPECT_EQ(o["port"].toString(), "/dev/ttyUSB1");
    // The default passed to toBool is the opposite of the expected value, so a missing or
    // non-boolean key fails as well.
    EXPECT_FALSE(o["ok"].toBool(true));
    EXPECT_EQ(o["attempt"].toInt(), 2);
    EXPECT_EQ(o["step"].toString(), "write");
    EXPECT_EQ(o["message"].toString(), "Error writing Flash\nCRYPT ERROR");
    EXPECT_EQ(o["status"].toInt(), 0xC3);
    // isNull is false for an absent key, so the record has to carry the key with an explicit null.
    EXPECT_TRUE(o["system_error"].isNull());
    EXPECT_EQ(o["address"].toInteger(), 0x08002400);
    EXPECT_EQ(o["cpu_id"].toString(), "0ABC00FF") << "bytes in the order received";
    EXPECT_EQ(o["pages"].toInt(), 4);
    EXPECT_EQ(o["started"].toString(), "2026-12-15T09:05:07.042Z");
    EXPECT_DOUBLE_EQ(o["seconds"].toDouble(), 1.235);
    const QJsonObject image = o["image"].toObject();
    EXPECT_EQ(image["version"].toString(), "1.10");
    EXPECT_EQ(image["tag"].toString(), "00000ABC");
    EXPECT_EQ(image["info"].toString(), QString::fromUtf8("Demo \xC3\xA4"));
    EXPECT_EQ(image["bytes"].toInt(), 65536);
    EXPECT_EQ(image["sha256"].toString().toStdString(), kImage.sha256);
    // What traces a unit: the run and station it belongs to, and whether this was its last try.
    EXPECT_EQ(o["run"].toString(), "0193A2B4C5D-1A2B3C4D");
    EXPECT_EQ(o["station"].toString(), "line-3");
    EXPECT_TRUE(o["final"].toBool(false));
    EXPECT_TRUE(o["label"].isNull());
    // The factory's own fields, the unit across its attempts, and what did the work.
    EXPECT_EQ(o["fields"].toObject(),
              QJsonObject({{"operator", QString::fromUtf8("Anna K\xC3\xB6hler")},
                           {"work_order", "WO-4711"}}));
    EXPECT_EQ(o["unit"].toString(), "0193A2B4C5D-1A2B3C4D-7");
    EXPECT_EQ(o["version"].toString(), "1.0");
    EXPECT_EQ(image["path"].toString(), "fw/line 3.img");
    EXPECT_EQ(o["port_path"].toString(), "/dev/ttyUSB1");
    // What to do follows the message, apart from it.
    EXPECT_EQ(o["advice"].toString().toStdString(), WhatToDo(Failed().outcome));
    EXPECT_FALSE(o["advice"].toString().isEmpty());

    Attempt ok = Failed();
    // Replaces the whole outcome, because the copy still carries the failed write's status,
    // address and CPU id, which must be null below.
    ok.outcome = UpdateOutcome{};
    ok.outcome.ok = true;
    ok.outcome.step = UpdateStep::kFinish;
    const QJsonObject good = QJsonDocument::fromJson(JsonRecord(ok, kImage, kRun)).object();
    for (const char* key :
         {"step", "message", "advice", "status", "system_error", "address", "cpu_id"}) {
        EXPECT_TRUE(good[key].isNull()) << key;
    }
    EXPECT_TRUE(good["ok"].toBool());
    // Looks at the raw bytes, not the parsed object, so an indented layout or a trailing line
    // break would fail.
    EXPECT_FALSE(JsonRecord(ok, kImage, kRun).contains('\n')) << "one record, one line";
}

// The factory's words go into the record as they were given: only JSON's own
// escaping, none of the doubling that tells a port name's bytes from escapes.
TEST(FlashRecord, FieldsAndStationAreTheFactorysTextExactly) {
    RunFacts run = kRun;
    // The literal is split because a hex escape takes in every hex digit that follows: with the e
    // attached, \x9Fe would be too large for a char.
    run.station =
        "Stra\xC3\x9F"
        "e \\ 3";
    run.fields = {{"note", "a\"b\\c K\xC3\xB6hler"}};
    const QJsonObject o = QJsonDocument::fromJson(JsonRecord(Failed(), kImage, run)).object();
    EXPECT_EQ(o["station"].toString(), QString::fromUtf8("Stra\xC3\x9F"
                                                         "e \\ 3"));
    EXPECT_EQ(o["fields"].toObject()["note"].toString(),
              QString::fromUtf8("a\"b\\c K\xC3\xB6hler"));
}

TEST(FlashRecord, SummaryGivesEachPortItsResultAndReason) {
    Attempt ok = Failed();
    ok.port = "A";
    ok.outcome = UpdateOutcome{};
    ok.outcome.ok = true;
    // Keeps the failed step and status next to the cancelled flag, so the flag has to win for the
    // row to say CANCELLED.
    Attempt cancelled = Failed();
    // The escape byte followed by [2J clears a terminal, so this name printed raw would wipe the
    // table off the screen.
    cancelled.port = "B\x1B[2J";
    cancelled.outcome.cancelled = true;
    const std::string table = SummaryTable({ok, Failed(), cancelled});
    const QStringList lines = QString::fromStdString(table).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << table;
    // The columns are port, result, attempt, CPU id and seconds. A dash stands for the missing id,
    // and a success ends without a reason.
    EXPECT_TRUE(lines[1].contains(QRegularExpression("^A +OK +2 +- +1\\.2$"))) << table;
    // Message and advice share one row, so the line break inside the message becomes a slash. The
    // .* leaves the middle of the advice free while both ends of the row are fixed.
    EXPECT_TRUE(lines[2].contains(QRegularExpression(
        "^/dev/ttyUSB1 +FAILED +2 +0ABC00FF +1\\.2  Error writing Flash / CRYPT ERROR / The device "
        "may now hold an incomplete image: update it again before using it\\. The unit refused "
        "the image: .* set the unit aside\\.$")))
        << table;
    EXPECT_TRUE(lines[3].startsWith("B\\x1B[2J")) << "names are escaped";
    EXPECT_TRUE(lines[3].contains("CANCELLED")) << table;
}

TEST(FlashRecord, LabelsNameTheUnitInRecordAndTable) {
    Attempt retried = Failed();
    retried.label = "slot3";
    retried.final = false;
    const QJsonObject o = QJsonDocument::fromJson(JsonRecord(retried, kImage, kRun)).object();
    EXPECT_EQ(o["label"].toString(), "slot3");
    EXPECT_FALSE(o["final"].toBool(true));

    Attempt plain = Failed();
    plain.port = "/dev/ttyUSB0";
    // One labelled attempt is enough to bring in the LABEL column; without labels, as in the
    // summary test, rows begin with the port.
    const QStringList lines =
        QString::fromStdString(SummaryTable({retried, plain})).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("LABEL  PORT")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("slot3  /dev/ttyUSB1")) << lines[1].toStdString();
    // Seven spaces are the five of the label column's width plus two between columns, which keeps
    // the ports aligned.
    EXPECT_TRUE(lines[2].startsWith("       /dev/ttyUSB0")) << lines[2].toStdString();

    // A name that is not UTF-8 is shown escaped, not mangled.
    Attempt odd = Failed();
    odd.port = "/dev/tty\xFFx";
    const QJsonObject escaped = QJsonDocument::fromJson(JsonRecord(odd, kImage, kRun)).object();
    EXPECT_EQ(escaped["port"].toString(), "/dev/tty\\xFFx");
}

// Escapes in a record's name can be read back: the byte 0xFF and the four
// characters "\xFF" are told apart, and a backslash stays a backslash.
TEST(FlashRecord, NamesInRecordsCanBeToldApart) {
    // Parsing the record removes JSON's own escaping, so what comes back shows just the escaping
    // that was applied to the name itself.
    const auto portOf = [](const std::string& name) {
        Attempt a = Failed();
        a.port = name;
        return QJsonDocument::fromJson(JsonRecord(a, kImage, kRun)).object()["port"].toString();
    };
    const std::string byte =
        "a\xFF"
        "b";                             // the byte 0xFF
    const std::string text = "a\\xFFb";  // backslash, x, F, F
    EXPECT_EQ(portOf(byte), "a\\xFFb");
    // The typed backslash is doubled, so one backslash before xFF means the byte and two mean the
    // four characters.
    EXPECT_EQ(portOf(text), "a\\\\xFFb");
    EXPECT_NE(portOf(byte), portOf(text));
    EXPECT_EQ(portOf("a\xFF"
                     "\\b"),
              "a\\xFF\\\\b");
    EXPECT_EQ(portOf("COM3"), "COM3");
}

// A unit that could not be started says so, with the system's words.
TEST(FlashRecord, AUnitWithoutAThreadIsAFailedStart) {
    // The outcome still says that a write failed with 0xC3, so notStarted has to take precedence
    // in step and message.
    Attempt a = Failed();
    a.notStarted = "Resource temporarily unavailable";
    const QJsonObject o = QJsonDocument::fromJson(JsonRecord(a, kImage, kRun)).object();
    EXPECT_EQ(o["step"].toString(), "start");
    EXPECT_EQ(o["message"].toString(),
              "The unit could not be started: Resource temporarily unavailable");
    EXPECT_EQ(ResultOf(a), UnitResult::kFailed);
}

TEST(FlashProgress, OneLineForUnitsThatWouldNotFit) {
    Overall o;
    o.passed = 20;
    o.failed = 2;
    o.running = 10;
    // Three quarters took 30 seconds, so the last quarter needs a third of that: 75% and 0:10
    // left.
    o.done = 3 * 65536;
    o.total = 4 * 65536;
    o.elapsed = 30;
    for (int columns : {20, 40, 80, 200}) {
        const std::string line = OverallLine(o, columns);
        // One column stays free, since filling the last one can make a terminal wrap. Bytes equal
        // columns as long as the text is ASCII.
        EXPECT_LE(static_cast<int>(line.size()), columns - 1) << line;
    }
    const std::string wide = OverallLine(o, 120);
    for (const char* part : {"20 done, 10 running, 2 failed", " 75%", "left 0:10", "[###"}) {
        EXPECT_NE(wide.find(part), std::string::npos) << part << " in " << wide;
    }
}

TEST(FlashProgress, FitsTheTerminalAndDropsDetailsFirst) {
    // The views cover a start with zero elapsed time, where working out a rate would divide by
    // zero, a half-way point, a finished port, and a name longer than most of the widths tried.
    const ProgressView views[] = {
        {"/dev/ttyUSB0", 0, 262144, 0.0, ""},
        {"/dev/ttyUSB0", 131072, 262144, 13.0, ""},
        {"/dev/ttyUSB0", 262144, 262144, 26.4, "OK"},
        {std::string(150, 'p'), 1024, 262144, 1.0, ""},
    };
    for (const ProgressView& v : views) {
        for (int columns : {20, 40, 60, 80, 132, 300}) {
            const std::string line = ProgressLine(v, columns);
            SCOPED_TRACE(line);
            EXPECT_LE(static_cast<int>(line.size()), columns - 1) << columns;
            // With the long name, or at 20 columns, there may be no room for name and percent, so
            // just the length is checked.
            if (v.port.size() < 20 && columns >= 40) {
                EXPECT_TRUE(line.rfind(v.port, 0) == 0);
                const int percent = static_cast<int>(100LL * v.done / v.total);
                EXPECT_NE(line.find(std::to_string(percent) + "%"), std::string::npos);
            }
        }
    }
    // Half of 262144 bytes in 13 seconds fills 20 of 40 bar cells, leaves another 13 seconds and
    // gives 131072 / 13 / 1024 = 9.8 KiB/s.
    const std::string wide = ProgressLine(views[1], 132);
    for (const char* part : {"[####################....................]", " 50%",
                             "131072/262144 B", "9.8 KiB/s", "0:13 left 0:13"}) {
        EXPECT_NE(wide.find(part), std::string::npos) << part << " in " << wide;
    }
    // Narrowing one column at a time: the rate goes first, then the bytes,
    // then the times, each at a width of its own, and the bar only after them.
    const std::pair<const char*, const char*> parts[] = {
        {"bar", "["}, {"times", "0:13 left 0:13"}, {"bytes", "131072/262144 B"}, {"rate", "KiB/s"}};
    // Holds the sets of visible parts in the order they appear, with equal neighbours merged. Two
    // parts vanishing at the same width would skip a set and a part coming back would add one, so
    // either breaks the comparison below.
    std::vector<std::string> shown;
    for (int columns = 132; columns >= 20; --columns) {
        const std::string line = ProgressLine(views[1], columns);
        std::string now;
        for (const auto& [name, text] : parts) {
            if (line.find(text) != std::string::npos)
                now += std::string(now.empty() ? "" : " ") + name;
        }
        if (shown.empty() || shown.back() != now) shown.push_back(now);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"bar times bytes rate", "bar times bytes",
                                               "bar times", "bar", ""}));
}

// A refused erase must not read like a success in a trace.
TEST(FlashTrace, SaysHowEachExchangeEnded) {
    PortFailure cut;
    cut.text = Text(LinkText::kRead);
    cut.systemCode = 5;
    // Device statuses print as two hex digits, so 5 becomes 05. Link faults print a negative
    // number and a name, which keeps them apart from any status byte, and a port failure brings
    // its system code along.
    const std::pair<LinkResult, const char*> cases[] = {
        {LinkResult::Device(0), "00"},
        {LinkResult::Device(0xC3), "C3"},
        {LinkResult::Device(0x05), "05"},
        {LinkResult::Fault(LinkFault::kNoAnswer), "-2 NO ANSWER"},
        {LinkResult::Fault(LinkFault::kWrongChecksum), "-4 WRONG CHECKSUM"},
        {LinkResult::Port(cut), "port: ReadFile function failed (Error: 5)"},
        {LinkResult::Stopped(), "stopped"},
    };
    for (const auto& [result, text] : cases) EXPECT_EQ(TraceResult(result), text);
}

// A port as --list-ports shows it: what the system knows, an adapter's
// latency timer included where it shows one.
TEST(FlashPorts, ShowWhatTheSystemKnowsOfAPort) {
    PortFacts adapter{
        "ttyUSB0", "/dev/ttyUSB0", "FT232R USB UART", "FTDI", "A50285BI", 0x0403, 0x6001, 16};
    EXPECT_EQ(PortLine(adapter),
              "ttyUSB0  FT232R USB UART, FTDI, serial A50285BI, 0403:6001, latency timer 16 ms");
    const QJsonObject o = QJsonDocument::fromJson(JsonPort(adapter)).object();
    EXPECT_EQ(o["vid"].toString(), "0403");
    EXPECT_EQ(o["latency_timer_ms"].toInt(), 16);

    // With just the name and path known, the line must be the bare name without stray commas,
    // while the JSON keeps its keys and sets them to null.
    const PortFacts plain{"ttyS0", "/dev/ttyS0", {},           {},
                          {},      std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(PortLine(plain), "ttyS0");
    const QJsonObject p = QJsonDocument::fromJson(JsonPort(plain)).object();
    EXPECT_TRUE(p["latency_timer_ms"].isNull());
    EXPECT_TRUE(p["vid"].isNull());
}

// A shift of 10,000 units: the tally counts every unit, keeps the ones that
// did not pass and the last ones, and lists them in the order they started.
TEST(FlashTally, AStationKeepsTotalsAndABoundedTable) {
    constexpr std::size_t kUnits = 10000;
    // The flag decides whether the list is bounded: true lets older passed units go, false keeps
    // every unit.
    Tally station(true);
    Tally given(false);
    for (std::size_t k = 1; k <= kUnits; ++k) {
        Attempt a;
        a.port = "/dev/ttyUSB" + std::to_string(k);
        a.outcome.ok = k % 100 != 0;  // every hundredth fails
        a.outcome.step = a.outcome.ok ? UpdateStep::kFinish : UpdateStep::kWrite;
        a.outcome.status = a.outcome.ok ? std::nullopt : std::optional<int>(0xC3);
        station.Add(a, k);
        // 300 units are twice what the bounded tally ends up with, enough to show a limit if one
        // applied.
        if (k <= 300) given.Add(a, k);
    }
    EXPECT_EQ(station.Units(), kUnits);
    EXPECT_EQ(station.Count(UnitResult::kOk), 9900u);
    EXPECT_EQ(station.Count(UnitResult::kFailed), 100u);
    const std::vector<Attempt> kept = station.Kept();
    ASSERT_EQ(kept.size(), 100u + Tally::kLastKept);
    // 10000 units less 100 failures and 50 passes makes 9850, the number the table has to name
    // below.
    EXPECT_EQ(station.NotKept(), kUnits - kept.size());
    EXPECT_EQ(kept.front().port, "/dev/ttyUSB100");
    EXPECT_EQ(kept.back().port, "/dev/ttyUSB10000");
    const auto listed = [&](std::size_t unit) {
        return std::any_of(kept.begin(), kept.end(), [&](const Attempt& a) {
            return a.port == "/dev/ttyUSB" + std::to_string(unit);
        });
    };
    // The failures and the last fifty that passed (9950 to 9999).
    EXPECT_TRUE(listed(9950));
    EXPECT_FALSE(listed(9949));
    // Failures and passes have to be merged by start order: 9900, then 9950 to 9999, then 10000.
    // The port prefix is 11 characters long, and the rest is compared as a number because as text
    // 10000 sorts before 9999.
    EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end(), [](const Attempt& a, const Attempt& b) {
        return std::stoul(a.port.substr(11)) < std::stoul(b.port.substr(11));
    }));
    EXPECT_EQ(
        std::count_if(kept.begin(), kept.end(), [](const Attempt& a) { return !a.outcome.ok; }),
        100);
    const std::string table = TallyTable(station);
    EXPECT_NE(table.find("\n9850 earlier units are counted in the totals but not listed\n"),
              std::string::npos)
        << table;

    ASSERT_EQ(given.Kept().size(), 300u) << "a run on given ports lists every unit";
    EXPECT_EQ(given.NotKept(), 0u);
    EXPECT_EQ(TallyTable(given).find("not listed"), std::string::npos);
}

}  // namespace
}  // namespace brennix::flash
