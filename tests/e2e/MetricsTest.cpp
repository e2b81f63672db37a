// A station's figures for Prometheus against its records, over simulated
// units that pass, fail at several steps and pass on a retry; and a figures
// file that cannot be written, which is said once and stops nothing.
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <filesystem>
#include <map>

#include "FlashFixture.h"

namespace brennix::test {
namespace {

// The figures' values by series, as "name{labels}" without the station's own labels.
std::map<QString, double> Figures(const QString& text, const QString& own) {
    std::map<QString, double> out;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith('#')) continue;
        // The value follows the last space, so a space inside a label value does no harm.
        const qsizetype space = line.lastIndexOf(' ');
        QString series = line.left(space);
        // Two shapes occur: with further labels, {station="bench",line="7",result="ok"} becomes
        // {result="ok"}; with only the station's own, the braces go too and the bare name is left.
        series.replace(own + ",", "").replace("{" + own + "}", "");
        out[series] = line.mid(space + 1).toDouble();
    }
    return out;
}

// How a unit ended, from its last record, as the figures name it.
QString ResultOf(const QJsonObject& r) {
    if (r["ok"].toBool()) return "ok";
    // Asked before the step, because a cancelled record names a step as well and would otherwise
    // count as failed.
    if (r["message"].toString().startsWith("Update cancelled")) return "cancelled";
    return r["step"].toString() == "open" ? "not_opened" : "failed";
}

TEST_F(SimLine, AStationsFiguresSayWhatItsRecordsSay) {
    const QString img = MakeImage(3000);
    ASSERT_TRUE(QDir(dir.path()).mkdir("fixture"));
    const QString slot = dir.filePath("fixture/unit");
    const std::vector<QStringList> faults = {
        {},
        {"F9#2:status=0xC3"},                   // a page refused, then passes on the retry
        {"F2:noreply", "F2#2:noreply"},         // never answers
        {"F8:status=0xC3", "F8#2:status=0xC3"}  // refuses the erase, twice
    };
    // unit0 to unit3 are simulated devices; with the plain file unit9 below they make up the five
    // units that --count waits for under the pattern unit*.
    for (std::size_t i = 0; i < faults.size(); ++i) {
        sims.push_back(std::make_unique<SimDevice>(faults[i], slot + QString::number(i)));
    }
    // A position whose node is no serial port: it cannot be opened.
    QFile plain(slot + "9");
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString log = dir.filePath("line.jsonl");
    const QString metrics = dir.filePath("line.prom");
    // Two fields go into the run but only "line" is named as a metrics label, so the figures are
    // expected to carry station and line, and not the order.
    const FlashRun run =
        FlashApart({"--watch", slot + "*",  "--count", "5",          "--retries",
                    "1",       "--image",   img,       "--quiet",    "--log",
                    log,       "--metrics", metrics,   "--station",  "bench",
                    "--field", "line=7",    "--field", "order=WO-1", "--metrics-label",
                    "line"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("metrics")) << run.err.toStdString();
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const std::vector<QJsonObject> records = Records(QString::fromUtf8(logFile.readAll()));
    // The clean unit gives one record, the three faulty ones two each, and the position that
    // cannot be opened one: 1 + 6 + 1 = 8.
    ASSERT_EQ(records.size(), 8u) << "one and two attempts, and two and two";

    // Others may read the file, so a collector running under another account can pick it up.
    EXPECT_EQ(std::filesystem::status(metrics.toStdString()).permissions(),
              std::filesystem::perms(0644));
    QFile file(metrics);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto figures = Figures(QString::fromUtf8(file.readAll()), "station=\"bench\",line=\"7\"");

    std::map<QString, double> expected;
    // Seeded with zeros because the loop below demands that a series exists even if nothing was
    // counted, such as the cancelled units here.
    for (const char* result : {"ok", "failed", "not_opened", "cancelled"}) {
        expected[QString("brennix_flash_units_total{result=\"%1\"}").arg(result)] = 0;
        expected[QString("brennix_flash_update_duration_seconds_count{result=\"%1\"}")
                     .arg(result)] = 0;
    }
    for (const char* step : {"start", "identify", "cpu-id", "erase", "write", "finish"}) {
        expected[QString("brennix_flash_unit_failures_total{step=\"%1\"}").arg(step)] = 0;
    }
    double pages = 0;
    double retries = 0;
    double lastSuccess = 0;
    for (const QJsonObject& r : records) {
        pages += r["pages"].toDouble();
        retries += r["attempt"].toInt() > 1 ? 1 : 0;
        const QString result = ResultOf(r);
        // Counted per attempt, before the check for the final record: the unit that passes on its
        // retry adds one to "failed" and one to "ok". Over this run that makes 5 failed, 2 ok and
        // 1 not opened, the 8 records again.
        expected[QString("brennix_flash_update_duration_seconds_count{result=\"%1\"}")
                     .arg(result)] += 1;
        // From here on a unit counts once, by its last record, so the refused page that a retry
        // made good does not show up as a failure at "write".
        if (!r["final"].toBool()) continue;
        expected[QString("brennix_flash_units_total{result=\"%1\"}").arg(result)] += 1;
        if (result == "failed") {
            expected[QString("brennix_flash_unit_failures_total{step=\"%1\"}")
                         .arg(r["step"].toString())] += 1;
        }
        if (result == "ok") {
            // The end of the attempt in seconds since the epoch: its start, in milliseconds
            // divided by 1000 as a double to keep the fraction, plus its duration. The latest end
            // among the passed units is kept.
            const double ended = static_cast<double>(QDateTime::fromString(r["started"].toString(),
                                                                           Qt::ISODateWithMs)
                                                         .toMSecsSinceEpoch()) /
                                     1000 +
                                 r["seconds"].toDouble();
            lastSuccess = std::max(lastSuccess, ended);
        }
    }
    expected["brennix_flash_attempts_total"] = static_cast<double>(records.size());
    expected["brennix_flash_retries_total"] = retries;
    expected["brennix_flash_pages_written_total"] = pages;
    expected["brennix_flash_units_in_progress"] = 0;
    for (const auto& [series, value] : expected) {
        const auto found = figures.find(series);
        ASSERT_NE(found, figures.end()) << series.toStdString();
        // Exact comparison of doubles is fine here, as these are small whole counts.
        EXPECT_EQ(found->second, value) << series.toStdString();
    }
    // What the records say, in numbers a reader can check by eye too.
    EXPECT_EQ(figures.at("brennix_flash_units_total{result=\"ok\"}"), 2);
    EXPECT_EQ(figures.at("brennix_flash_units_total{result=\"failed\"}"), 2);
    EXPECT_EQ(figures.at("brennix_flash_units_total{result=\"not_opened\"}"), 1);
    EXPECT_EQ(figures.at("brennix_flash_unit_failures_total{step=\"erase\"}"), 1);
    EXPECT_EQ(figures.at("brennix_flash_unit_failures_total{step=\"identify\"}"), 1);
    // 3000 bytes fill 12 pages of 256, the last one partly. The clean unit writes 12; the next has
    // 1 confirmed before its second page is refused, then 12 on the retry. The other units never
    // reach a page.
    EXPECT_EQ(figures.at("brennix_flash_pages_written_total"), 12 + 1 + 12);
    // The records keep milliseconds.
    EXPECT_NEAR(figures.at("brennix_flash_last_success_timestamp_seconds"), lastSuccess, 0.002);
    // The image version is the {3, 1} that MakeImage packs.
    EXPECT_EQ(figures.count("brennix_flash_build_info{version=\"" BRENNIX_PROJECT_VERSION
                            "\",image_version=\"3.1\"}"),
              1u);
    // Names with a leading dot are listed only with QDir::Hidden; without it this check would pass
    // whatever was left there.
    EXPECT_EQ(QDir(dir.path()).entryList({".line.prom*"}, QDir::Hidden | QDir::Files),
              QStringList())
        << "nothing left beside the figures";
}

// The records are the truth and the figures a view: a figures file that
// cannot be written is said once, and the units and their records go on.
TEST_F(SimLine, FiguresThatCannotBeWrittenAreSaidOnceAndStopNothing) {
    const QString img = MakeImage(1024);
    const QString victim = dir.filePath("victim");
    // Known content behind the link, compared at the end to show that the flasher did not write
    // through it.
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::WriteOnly));
    v.write("not the figures\n");
    v.close();
    ASSERT_TRUE(QFile::link(victim, dir.filePath("planted.prom")));
    const struct {
        const char* name;
        QString path;
        QString why;
    } cases[] = {
        {"no such folder", dir.filePath("gone/line.prom"), "No such file or directory"},
        {"a symbolic link", dir.filePath("planted.prom"), "is a symbolic link"},
        // Empty: the run's own log, which must not be replaced.
        {"the log", {}, "is the input file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // StartSims appends, so the devices of the case before are dropped first.
        sims.clear();
        // A log for each case, so that the two units account for its whole content.
        const QString log = dir.filePath(QString("%1.jsonl").arg(c.name));
        const FlashRun run = FlashApart(StartSims({{}, {}}) +
                                        QStringList{"--image", img, "--log", log, "--metrics",
                                                    c.path.isEmpty() ? log : c.path, "--quiet"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // Two units finish in the run, yet the message may come only once.
        EXPECT_EQ(run.err.count("cannot write the metrics file"), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.why)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("the station goes on, its records are kept"))
            << run.err.toStdString();
        QFile records(log);
        ASSERT_TRUE(records.open(QIODevice::ReadOnly));
        // In the last case this is also the file named for the figures: Records fails on a line
        // that is not JSON, so figures written into the log would be noticed.
        EXPECT_EQ(Records(QString::fromUtf8(records.readAll())).size(), 2u);
    }
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "not the figures\n") << "written through the link";
    // The link itself must survive too: replacing it with a regular file would leave the victim
    // intact and still be wrong.
    EXPECT_TRUE(QFileInfo(dir.filePath("planted.prom")).isSymLink());
}

}  // namespace
}  // namespace brennix::test
