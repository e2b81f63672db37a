// The station's figures as Prometheus reads them: what each attempt adds,
// labels a scrape can parse whatever the names hold, and a file kept at most
// once a second that never stops the station.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>

#include "brennix/flash/Metrics.h"

namespace brennix::flash {
namespace {

// Series by their name and labels as written ("name{a=\"1\"}"), with their values.
std::map<std::string, std::string> Series(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        // The last line may lack its newline. Then `end` becomes the text's size, so `from` ends
        // one past it and the loop stops; with npos kept, `from` would wrap to 0 and the loop
        // would start over.
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // A label's value may itself hold spaces, so the figure is split off at the last one.
        const std::size_t space = line.rfind(' ');
        EXPECT_NE(space, std::string::npos) << line;
        // emplace refuses a key it already has, so a series written twice fails here instead of
        // silently keeping one of its values.
        EXPECT_TRUE(out.emplace(line.substr(0, space), line.substr(space + 1)).second)
            << "a series twice: " << line;
    }
    return out;
}

// The quarter second is exact in binary, so the start time must come out as 1798800000.250, with
// three decimals.
const StationFacts kFacts{"line-3", {{"line", "3"}}, "1.0", "1.4", 1798800000.25};
const std::string kOwn = "station=\"line-3\",line=\"3\"";

// The station's own labels come first and a series' own after them: At("x", "le=\"1\"") is
// x{station="line-3",line="3",le="1"}. The order matters, because series are looked up by their
// exact text.
std::string At(const std::string& name, const std::string& labels = {}) {
    return name + "{" + kOwn + (labels.empty() ? "" : "," + labels) + "}";
}

// An attempt that ended at 2027-01-02 10:00:00 UTC plus `offset` seconds.
Attempt Ended(int number, bool final, double seconds, double offset = 0) {
    Attempt a;
    a.attempt = number;
    a.final = final;
    a.seconds = seconds;
    // The start is reckoned back from the end: 0.5 seconds at offset -10 end at 1798883990 and
    // started at 1798883989.5. The cast drops what is below a millisecond, so a timestamp to be
    // compared exactly is best given a duration that is exact in binary, such as 0.5, 42 or 0.
    a.started = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>((1798884000 + offset - seconds) * 1000), Qt::UTC);
    return a;
}
Attempt Ok(int number, double seconds, double offset = 0) {
    // A success is final whatever its number, since nothing is left to retry.
    Attempt a = Ended(number, true, seconds, offset);
    a.outcome.ok = true;
    return a;
}
// There is no offset here: these attempts end at the base time. `final` false means that a retry
// follows, so the unit is not finished yet.
Attempt FailedAt(UpdateStep step, int number, bool final, double seconds) {
    Attempt a = Ended(number, final, seconds);
    a.outcome.step = step;
    return a;
}

TEST(StationFigures, EveryAttemptCountsAsItsRecordSays) {
    StationFigures f;
    // Six units for the seven attempts below: a retry belongs to a unit already started and gets
    // no UnitStarted of its own. Six final attempts then bring the units in progress back to 0.
    for (int i = 0; i < 6; ++i) f.UnitStarted();
    f.AttemptEnded(Ok(1, 0.7, -30), 12);
    // Refused a page, then passed on its retry: one unit, two attempts, pages of both.
    f.AttemptEnded(FailedAt(UpdateStep::kWrite, 1, false, 0.2), 2);
    f.AttemptEnded(Ok(2, 0.5, -10), 12);
    // Failing to identify makes the unit "failed", while failing to open the port makes it
    // "not_opened", a result counted apart with durations of its own.
    f.AttemptEnded(FailedAt(UpdateStep::kIdentify, 1, true, 0.3), 0);
    f.AttemptEnded(FailedAt(UpdateStep::kOpen, 1, true, 0.001), 0);
    Attempt cancelled = FailedAt(UpdateStep::kErase, 1, true, 42);
    // Being cancelled outweighs the step it happened in: the unit counts as cancelled, and the
    // failures of the erase step stay at 0.
    cancelled.outcome.cancelled = true;
    f.AttemptEnded(cancelled, 3);
    // No thread for it: a failure of its own step.
    Attempt notStarted = Ended(1, true, 0);
    notStarted.notStarted = "Resource temporarily unavailable";
    f.AttemptEnded(notStarted, 0);

    const auto s = Series(f.Text(kFacts));
    // The pages are 12 + 2 + 12 + 3 = 29, those of refused and cancelled attempts included.
    // Durations go by attempt, not by unit: "failed" has three (0.2, 0.3 and 0 seconds) though two
    // units failed. The 42 seconds of the cancelled one miss the bucket of 30 and fall into that
    // of 60. Steps that failed no unit must still be there with a 0.
    const struct {
        std::string series;
        std::string value;
    } expected[] = {
        {At("brennix_flash_units_total", "result=\"ok\""), "2"},
        {At("brennix_flash_units_total", "result=\"failed\""), "2"},
        {At("brennix_flash_units_total", "result=\"not_opened\""), "1"},
        {At("brennix_flash_units_total", "result=\"cancelled\""), "1"},
        {At("brennix_flash_unit_failures_total", "step=\"identify\""), "1"},
        {At("brennix_flash_unit_failures_total", "step=\"start\""), "1"},
        {At("brennix_flash_unit_failures_total", "step=\"write\""), "0"},
        {At("brennix_flash_unit_failures_total", "step=\"erase\""), "0"},
        {At("brennix_flash_unit_failures_total", "step=\"cpu-id\""), "0"},
        {At("brennix_flash_unit_failures_total", "step=\"finish\""), "0"},
        {At("brennix_flash_attempts_total"), "7"},
        {At("brennix_flash_retries_total"), "1"},
        {At("brennix_flash_pages_written_total"), "29"},
        {At("brennix_flash_units_in_progress"), "0"},
        {At("brennix_flash_last_unit_timestamp_seconds"), "1798884000.000"},
        {At("brennix_flash_last_success_timestamp_seconds"), "1798883990.000"},
        {At("brennix_flash_start_time_seconds"), "1798800000.250"},
        {At("brennix_flash_build_info", "version=\"1.0\",image_version=\"1.4\""), "1"},
        // Buckets hold what is at most their bound, and the ones above it.
        {At("brennix_flash_update_duration_seconds_bucket", "result=\"ok\",le=\"0.5\""), "1"},
        {At("brennix_flash_update_duration_seconds_bucket", "result=\"ok\",le=\"1\""), "2"},
        {At("brennix_flash_update_duration_seconds_bucket", "result=\"ok\",le=\"+Inf\""), "2"},
        {At("brennix_flash_update_duration_seconds_sum", "result=\"ok\""), "1.200"},
        {At("brennix_flash_update_duration_seconds_count", "result=\"ok\""), "2"},
        {At("brennix_flash_update_duration_seconds_bucket", "result=\"failed\",le=\"0.5\""), "3"},
        {At("brennix_flash_update_duration_seconds_count", "result=\"failed\""), "3"},
        {At("brennix_flash_update_duration_seconds_bucket", "result=\"cancelled\",le=\"30\""), "0"},
        {At("brennix_flash_update_duration_seconds_bucket", "result=\"cancelled\",le=\"60\""), "1"},
        {At("brennix_flash_update_duration_seconds_count", "result=\"not_opened\""), "1"},
    };
    for (const auto& e : expected) {
        const auto found = s.find(e.series);
        // This has to be an ASSERT: the next line reads through the iterator, which must not be
        // the end.
        ASSERT_NE(found, s.end()) << e.series;
        EXPECT_EQ(found->second, e.value) << e.series;
    }
}

TEST(StationFigures, BeforeAnyUnitEveryCountIsThereAndNoTimeIsMadeUp) {
    StationFigures f;
    f.UnitStarted();
    f.UnitStarted();
    // A retry is coming: the unit is still under way.
    f.AttemptEnded(FailedAt(UpdateStep::kWrite, 1, false, 0.2), 1);
    // The raw text is kept beside the parsed series, because Series drops the "#" lines that are
    // checked further down.
    const std::string text = f.Text(kFacts);
    const auto s = Series(text);
    EXPECT_EQ(s.at(At("brennix_flash_units_in_progress")), "2");
    for (const char* result : {"ok", "failed", "not_opened", "cancelled"}) {
        EXPECT_EQ(s.at(At("brennix_flash_units_total", std::string("result=\"") + result + "\"")),
                  "0");
    }
    // The write step did fail, but a retry follows, so no unit has failed at it yet.
    EXPECT_EQ(s.at(At("brennix_flash_unit_failures_total", "step=\"write\"")), "0");
    // A time that is not known is left out altogether; a 0 would read as 1970 and make the
    // station's last unit look decades old.
    EXPECT_EQ(text.find("last_unit_timestamp"), std::string::npos) << text;
    EXPECT_EQ(text.find("last_success_timestamp"), std::string::npos) << text;
    // Each family once, described, before its series.
    for (const char* family : {"brennix_flash_units_total", "brennix_flash_update_duration_seconds",
                               "brennix_flash_units_in_progress"}) {
        // The space after the name keeps a longer name that begins the same way from matching.
        const std::size_t help = text.find(std::string("# HELP ") + family + " ");
        const std::size_t type = text.find(std::string("# TYPE ") + family + " ");
        ASSERT_NE(help, std::string::npos) << family;
        EXPECT_LT(help, type) << family;
        EXPECT_LT(type, text.find(std::string(family) + "{")) << family;
        // Searching on from one past the first TYPE line finds a second one, if there is any.
        EXPECT_EQ(text.find(std::string("# TYPE ") + family + " ", type + 1), std::string::npos);
    }
}

TEST(StationFigures, LabelValuesAreEscapedAsTheFormatWants) {
    // `written` is what stands between the quotes in the file. A quote and a backslash get a
    // backslash before them. A newline or a byte that is not UTF-8 first becomes \x0A or \xFF as
    // text, and then that backslash is doubled too; valid UTF-8 stays as it is.
    const struct {
        const char* raw;
        const char* written;
    } cases[] = {
        {"hall \"B\"", "hall \\\"B\\\""},  {"C:\\line", "C:\\\\line"},
        {"two\nlines", "two\\\\x0Alines"}, {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xFF", "bad\\\\xFF"},
    };
    for (const auto& c : cases) {
        // The same raw text serves as the station's name and as a field's value, so both ways into
        // the labels are covered.
        const StationFacts facts{c.raw, {{"hall", c.raw}}, "1.0", "1.4", 0};
        const std::string text = StationFigures().Text(facts);
        const std::string labels =
            std::string("station=\"") + c.written + "\",hall=\"" + c.written + "\"";
        EXPECT_NE(text.find("brennix_flash_attempts_total{" + labels + "} 0\n"), std::string::npos)
            << c.raw << "\n"
            << text.substr(0, text.find("brennix_flash_retries"));
        // One line a series, whatever the names hold.
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            // A line may begin with '#' or with the 'b' of "brennix". Had the newline in
            // "two\nlines" got through, an 'l' would follow it and fail here.
            EXPECT_TRUE(at + 1 == text.size() || text[at + 1] == '#' || text[at + 1] == 'b')
                << c.raw;
        }
    }
}

TEST(StationFigures, OnlyFieldsThatCanBeLabelsAreTaken) {
    // An empty answer means the name can be used. One leading underscore is fine; two are refused
    // below.
    for (const char* fine : {"line", "hall_2", "_site", "Line"}) {
        EXPECT_EQ(LabelNameProblem(fine), "") << fine;
    }
    const std::string notName =
        ": a label's name is made of letters, digits and '_', and does not begin with a digit or "
        "'__'";
    // The last three are well-formed names, refused because they are taken: "le" marks the buckets
    // of a histogram, and Prometheus itself puts "job" on what it scrapes.
    const struct {
        const char* key;
        std::string problem;
    } refused[] = {
        {"work-order", "--metrics-label work-order" + notName},
        {"2nd", "--metrics-label 2nd" + notName},
        {"a.b", "--metrics-label a.b" + notName},
        {"__name", "--metrics-label __name" + notName},
        {"", "--metrics-label " + notName},
        {"station", "--metrics-label station: the figures have a label of that name"},
        {"le", "--metrics-label le: the figures have a label of that name"},
        {"job", "--metrics-label job: the figures have a label of that name"},
    };
    for (const auto& c : refused) EXPECT_EQ(LabelNameProblem(c.key), c.problem) << c.key;
}

// A writer that keeps every text it was handed, and can be waited for.
class Disk {
public:
    explicit Disk(bool fails = false) : fails_(fails) {}
    MetricsFile::Writer Writer() {
        // The writer holds a pointer to this Disk, so the Disk must outlive the MetricsFile that
        // uses it. The tests declare it first, which destroys it last.
        return [this](const std::string& text) -> std::optional<std::string> {
            {
                std::lock_guard lock(m_);
                // The text is kept even when the write is then reported as failed, so failing
                // writes can be counted and read as well.
                texts_.push_back(text);
            }
            // Notified after the lock is released, so that a woken WaitFor does not at once block
            // on it.
            grew_.notify_all();
            if (fails_) return std::string("Read-only file system");
            return std::nullopt;
        };
    }
    bool WaitFor(std::size_t writes,
                 std::chrono::milliseconds patience = std::chrono::seconds(20)) {
        std::unique_lock lock(m_);
        // True as soon as at least that many texts are there, false once the patience has run out.
        // The 20 seconds are a ceiling for slow machines; a passing test does not sit them out.
        return grew_.wait_for(lock, patience, [&] { return texts_.size() >= writes; });
    }
    std::vector<std::string> Texts() {
        std::lock_guard lock(m_);
        // A copy made under the lock, so a caller can go through it while more writes come in.
        return texts_;
    }

private:
    const bool fails_;
    std::mutex m_;
    std::condition_variable grew_;
    // Guarded by m_; it only grows, which is what lets WaitFor ask for a minimum.
    std::vector<std::string> texts_;
};

TEST(MetricsFile, WritesAtOnceThenAtMostOnceAPeriodAndALastTimeOnClose) {
    Disk disk;
    std::vector<std::string> said;
    {
        // A period no test outlasts: nothing but the first and the last write.
        MetricsFile file(
            kFacts, disk.Writer(), [&](const std::string& why) { said.push_back(why); },
            std::chrono::hours(1));
        // Waiting here also fixes what the first text holds: no attempt has been reported yet, so
        // it must say 0.
        ASSERT_TRUE(disk.WaitFor(1)) << "the station is seen as soon as it starts";
        for (int i = 0; i < 5; ++i) {
            file.UnitStarted();
            file.AttemptEnded(Ok(1, 0.6), 4);
            file.Round();
        }
        // A write not held back would come at once; a slow machine only makes it later.
        EXPECT_FALSE(disk.WaitFor(2, std::chrono::milliseconds(300)));
        file.Close();
        file.Close();  // and the destructor: one last write all the same
    }
    // Read after the block, when the destructor has run too, so a third write from it would show
    // in the count.
    const std::vector<std::string> texts = disk.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(Series(texts[0]).at(At("brennix_flash_attempts_total")), "0");
    // Five attempts of 4 pages each were held back, and the last write carries them together: 5
    // attempts, 20 pages.
    EXPECT_EQ(Series(texts[1]).at(At("brennix_flash_attempts_total")), "5");
    EXPECT_EQ(Series(texts[1]).at(At("brennix_flash_pages_written_total")), "20");
    EXPECT_TRUE(said.empty());
}

TEST(MetricsFile, EveryRoundWritesAgainAndAFailureIsSaidOnce) {
    Disk disk(true);
    std::vector<std::string> said;
    // With a period of zero nothing is held back, so a Round can be expected to write without a
    // wait.
    MetricsFile file(
        kFacts, disk.Writer(), [&](const std::string& why) { said.push_back(why); },
        std::chrono::milliseconds(0));
    ASSERT_TRUE(disk.WaitFor(1));
    for (std::size_t writes = 2; writes <= 4; ++writes) {
        // Nothing changed, and still written: its age says the station lives.
        file.Round();
        // Waiting for this write before the next Round keeps two rounds from being answered by one
        // write.
        ASSERT_TRUE(disk.WaitFor(writes)) << "round " << writes;
    }
    file.AttemptEnded(Ok(1, 0.6), 4);
    // `said` has no lock of its own, so it is looked at only after Close.
    file.Close();
    EXPECT_EQ(Series(disk.Texts().back()).at(At("brennix_flash_attempts_total")), "1");
    // At least five writes failed by now: the first, three rounds and the one with the attempt.
    // The reason may still be said just once.
    EXPECT_EQ(said, std::vector<std::string>{"Read-only file system"});
}

}  // namespace
}  // namespace brennix::flash
