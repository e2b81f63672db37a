#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include "brennix/flash/Report.h"

namespace brennix::flash {
namespace {

Attempt Failed() {
    Attempt a;
    a.port = "/dev/ttyUSB1";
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

const ImageFacts kImage{"1.10", "00000ABC", "Demo \xC3\xA4", 65536};

TEST(FlashRecord, CarriesEveryFieldAScriptReads) {
    const QJsonObject o = QJsonDocument::fromJson(JsonRecord(Failed(), kImage)).object();
    EXPECT_EQ(QStringList(o.keys()),
              QStringList({"address", "attempt", "cpu_id", "image", "message", "ok", "pages",
                           "port", "seconds", "started", "status", "step", "system_error"}));
    EXPECT_EQ(o["port"].toString(), "/dev/ttyUSB1");
    EXPECT_FALSE(o["ok"].toBool(true));
    EXPECT_EQ(o["attempt"].toInt(), 2);
    EXPECT_EQ(o["step"].toString(), "write");
    EXPECT_EQ(o["message"].toString(), "Error writing Flash\nCRYPT ERROR");
    EXPECT_EQ(o["status"].toInt(), 0xC3);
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

    Attempt ok = Failed();
    ok.outcome = UpdateOutcome{};
    ok.outcome.ok = true;
    ok.outcome.step = UpdateStep::kFinish;
    const QJsonObject good = QJsonDocument::fromJson(JsonRecord(ok, kImage)).object();
    for (const char* key : {"step", "message", "status", "system_error", "address", "cpu_id"}) {
        EXPECT_TRUE(good[key].isNull()) << key;
    }
    EXPECT_TRUE(good["ok"].toBool());
    EXPECT_FALSE(JsonRecord(ok, kImage).contains('\n')) << "one record, one line";
}

TEST(FlashRecord, SummaryGivesEachPortItsResultAndReason) {
    Attempt ok = Failed();
    ok.port = "A";
    ok.outcome = UpdateOutcome{};
    ok.outcome.ok = true;
    Attempt cancelled = Failed();
    cancelled.port = "B\x1B[2J";
    cancelled.outcome.cancelled = true;
    const std::string table = SummaryTable({ok, Failed(), cancelled});
    const QStringList lines = QString::fromStdString(table).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4) << table;
    EXPECT_TRUE(lines[1].contains(QRegularExpression("^A +OK +- +1\\.2$"))) << table;
    EXPECT_TRUE(lines[2].contains(QRegularExpression(
        "^/dev/ttyUSB1 +FAILED +0ABC00FF +1\\.2  Error writing Flash / CRYPT ERROR$")))
        << table;
    EXPECT_TRUE(lines[3].startsWith("B\\x1B[2J")) << "names are escaped";
    EXPECT_TRUE(lines[3].contains("CANCELLED")) << table;
}

TEST(FlashProgress, FitsTheTerminalAndDropsDetailsFirst) {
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
            if (v.port.size() < 20 && columns >= 40) {
                EXPECT_TRUE(line.rfind(v.port, 0) == 0);
                const int percent = static_cast<int>(100LL * v.done / v.total);
                EXPECT_NE(line.find(std::to_string(percent) + "%"), std::string::npos);
            }
        }
    }
    const std::string wide = ProgressLine(views[1], 132);
    for (const char* part : {"[####################....................]", " 50%",
                             "131072/262144 B", "9.8 KiB/s", "0:13 left 0:13"}) {
        EXPECT_NE(wide.find(part), std::string::npos) << part << " in " << wide;
    }
    const std::string narrow = ProgressLine(views[1], 40);
    EXPECT_EQ(narrow.find("KiB/s"), std::string::npos) << "the rate goes first: " << narrow;
}

// A refused erase must not read like a success in a trace.
TEST(FlashTrace, SaysHowEachExchangeEnded) {
    PortFailure cut;
    cut.text = port_text::kRead;
    cut.systemCode = 5;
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

}  // namespace
}  // namespace brennix::flash
