// The USB adapter the simulator can play: when its latency timer lets a
// reply byte go, and how the control file changes the timer's period.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "brennix/sim/Adapter.h"

namespace brennix::sim {
namespace {

namespace fs = std::filesystem;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Not a whole number of any period from the clock's epoch, so that ticks
// counted from the epoch instead of the start show up.
const AdapterClock::time_point kStart{milliseconds(1000) + microseconds(300)};

// Ticks fall on the start plus whole periods, and a byte leaves on the first one not earlier than
// its ready time. Ready at 57 ms with a 16 ms period, it has missed 48 and leaves at 64; ready
// exactly at 32, it leaves at 32. A period of 0 means no timer, and the byte leaves when it is
// ready.
TEST(AdapterTicks, AByteWaitsForTheFirstTickAtOrAfterItIsReady) {
    const struct {
        const char* name;
        AdapterClock::duration ready;  // after the start
        AdapterClock::duration period;
        AdapterClock::duration sent;  // after the start
    } kCases[] = {
        {"ready on the start, itself a tick", nanoseconds(0), milliseconds(16), nanoseconds(0)},
        {"just after a tick", nanoseconds(1), milliseconds(16), milliseconds(16)},
        {"halfway", milliseconds(8), milliseconds(16), milliseconds(16)},
        {"just before a tick", milliseconds(16) - nanoseconds(1), milliseconds(16),
         milliseconds(16)},
        {"on a later tick", milliseconds(32), milliseconds(16), milliseconds(32)},
        {"past several ticks", milliseconds(57), milliseconds(16), milliseconds(64)},
        {"low latency", microseconds(400), milliseconds(1), milliseconds(1)},
        {"low latency, later on", milliseconds(25) + microseconds(350), milliseconds(1),
         milliseconds(26)},
        {"the longest period", milliseconds(256), milliseconds(255), milliseconds(510)},
        {"ready before the start", -milliseconds(3), milliseconds(16), nanoseconds(0)},
        {"no adapter", milliseconds(5) + nanoseconds(7), nanoseconds(0),
         milliseconds(5) + nanoseconds(7)},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The start is added and taken off again, so the table can be read as offsets from it.
        EXPECT_EQ(NextTick(kStart + c.ready, kStart, c.period) - kStart, c.sent);
    }
}

class AdapterControlFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock's count in the name keeps this folder apart from those of earlier tests and
        // runs.
        dir = fs::path(::testing::TempDir()) /
              ("brennix-adapter-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
        file = dir / "adapter.ctl";
    }
    void TearDown() override { fs::remove_all(dir); }

    // Nothing removes the file, whereas an empty text leaves an empty file; the reader tells the
    // two apart.
    void Say(const std::optional<std::string>& text) {
        if (!text) {
            fs::remove(file);
            return;
        }
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the caller reads it.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << *text;
    }

    fs::path dir;
    fs::path file;
};

TEST_F(AdapterControlFile, BeginsWithOneWhileLowLatencyIsAsked) {
    // The first byte decides: " 1" is a no despite its 1, and a missing file is a no as well. An
    // empty file gives no answer at all, since a writer may have just truncated it.
    const struct {
        std::optional<std::string> text;  // nothing: no file
        std::optional<bool> asked;
    } kCases[] = {
        {"1\n", true}, {"1", true},   {"0\n", false},        {"0", false},
        {"\n", false}, {" 1", false}, {std::nullopt, false}, {"", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text ? "'" + *c.text + "'" : "no file");
        Say(c.text);
        EXPECT_EQ(ReadLowLatencyAsked(file.string()), c.asked);
    }
}

TEST_F(AdapterControlFile, SetsThePeriodAsItChanges) {
    Say("1\n");
    // 16 ms is the timer's own period; the file already asks for low latency, so the constructor
    // must bring it down to 1 without a Refresh.
    LatencyTimer timer(kStart, 16, file.string());
    EXPECT_TRUE(timer.Present());
    EXPECT_EQ(timer.PeriodMs(), 1) << "read at the start";

    // The steps build on each other, `changed` being relative to the step before. An empty file
    // keeps the last answer, here 1 ms, while a removed one goes back to 16 ms.
    const struct {
        const char* name;
        std::optional<std::string> text;
        bool changed;
        int periodMs;
    } kSteps[] = {
        {"still asked", "1\n", false, 1},     {"put back", "0\n", true, 16},
        {"put back again", "0\n", false, 16}, {"asked again", "1\n", true, 1},
        {"caught mid-write", "", false, 1},   {"gone", std::nullopt, true, 16},
        {"asked once more", "1", true, 1},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.name);
        Say(step.text);
        EXPECT_EQ(timer.Refresh(), step.changed);
        EXPECT_EQ(timer.PeriodMs(), step.periodMs);
        // A byte ready after 2.5 ms leaves at 3 ms with the short period and at 16 ms with the
        // long one.
        EXPECT_EQ(timer.Release(kStart + microseconds(2500)) - kStart,
                  milliseconds(step.periodMs == 1 ? 3 : 16));
    }
}

TEST_F(AdapterControlFile, MattersOnlyToAnAdapterGivenOne) {
    Say("1\n");
    // With a period of 0 there is no adapter, so the file's 1 must not bring one into being, and
    // bytes pass without delay.
    LatencyTimer none(kStart, 0, file.string());
    EXPECT_FALSE(none.Present());
    EXPECT_FALSE(none.Refresh());
    EXPECT_EQ(none.PeriodMs(), 0);
    EXPECT_EQ(none.Release(kStart + microseconds(2500)), kStart + microseconds(2500));

    // This timer has a period but nothing to refresh it from, so it stays at 4 ms: ready at 2.5,
    // sent at 4.
    LatencyTimer fixed(kStart, 4, "");
    EXPECT_FALSE(fixed.Refresh());
    EXPECT_EQ(fixed.PeriodMs(), 4);
    EXPECT_EQ(fixed.Release(kStart + microseconds(2500)) - kStart, milliseconds(4));
}

}  // namespace
}  // namespace brennix::sim
