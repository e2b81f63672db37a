// Many updates in one process against one simulated device: the link keeps
// its sequence running, every outcome is right, and nothing piles up.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <map>

#include "SimDevice.h"
#include "brennix/pack/Packer.h"
#include "brennix/port/SystemPort.h"
#include "brennix/update/Updater.h"

namespace brennix {
namespace {

struct QuickHooks : UpdateHooks {
    void Sleep(int) override {}
};

struct SequenceWatch : LinkObserver {
    void FrameSent(std::span<const std::uint8_t> frame) override { sequences.push_back(frame[1]); }
    std::vector<std::uint8_t> sequences;
};

// The failures that take turns with the successful updates. A two-page image
// makes every update F2, F5, F8, F9, F9.
struct Failure {
    const char* command;
    int indexInUpdate;  // 0-based position among this command's requests in one update
    const char* kind;
    const char* message;
};
const Failure kFailures[] = {
    {"F2", 0, "noreply", "Brennix not found!"},
    {"F5", 0, "status=0xC1", "Error Reading CPU-ID\r\nUNKNOWN FUNCTION"},
    {"F8", 0, "status=0xC3", "Error erasing Flash\r\nCRYPT ERROR"},
    {"F9", 0, "badsum", "Error writing Flash\r\nWRONG CHECKSUM"},
    {"F9", 1, "cut=status", "Error writing Flash\r\nRECEIVE DATA CORRUPTED"},
};
const std::map<std::string, int> kPerUpdate = {{"F2", 1}, {"F5", 1}, {"F8", 1}, {"F9", 2}};
const char* kOrder[] = {"F2", "F5", "F8", "F9", "F9"};

int OpenFileCount() { return static_cast<int>(QDir("/proc/self/fd").count()); }

long ResidentKiB() {
    QFile f("/proc/self/statm");
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return QString::fromLatin1(f.readAll()).split(' ').value(1).toLong() * 4;
}

TEST(Endurance, ThreeHundredUpdatesInARow) {
    constexpr int kUpdates = 300;

    // Work out in advance which request each injected failure hits.
    QStringList faults;
    std::map<std::string, int> seen;
    for (int u = 0; u < kUpdates; ++u) {
        if (u % 2 == 0) {
            for (const auto& [cmd, n] : kPerUpdate) seen[cmd] += n;
            continue;
        }
        const Failure& f = kFailures[(u / 2) % std::size(kFailures)];
        faults << QString("%1#%2:%3")
                      .arg(f.command)
                      .arg(seen[f.command] + f.indexInUpdate + 1)
                      .arg(f.kind);
        // Requests up to and including the failing one reach the device.
        std::map<std::string, int> inUpdate;
        for (const char* cmd : kOrder) {
            ++seen[cmd];
            if (cmd == std::string(f.command) && inUpdate[cmd]++ == f.indexInUpdate) break;
        }
    }

    test::SimDevice sim(faults);
    ASSERT_FALSE(sim.Port().isEmpty());
    const auto block = pack::BuildImage(pack::SampleFirmware(512, 9), {1, 0}, 0, "soak");
    const auto image = FirmwareImage::Load(block);

    SystemPort serial;
    TComIo io(serial);
    const std::string port = sim.Port().toStdString();
    io.SetPortNameSource([&] { return port; });
    SequenceWatch watch;
    io.SetObserver(&watch);
    QuickHooks hooks;

    int fdsAfterWarmUp = 0;
    [[maybe_unused]] long rssAfterWarmUp = 0;  // not compared under AddressSanitizer
    for (int u = 0; u < kUpdates; ++u) {
        std::string failure;
        const bool ok = UpdateAndClose(io, image, hooks, [&](const UpdateOutcome& o) {
                            failure = OutcomeMessage(o);
                        }).ok;
        if (u % 2 == 0) {
            ASSERT_TRUE(ok) << "update " << u << ": " << failure;
        } else {
            ASSERT_FALSE(ok) << "update " << u;
            ASSERT_EQ(failure, kFailures[(u / 2) % std::size(kFailures)].message) << "update " << u;
        }
        ASSERT_FALSE(io.IsOpen());
        if (u == 49) {
            fdsAfterWarmUp = OpenFileCount();
            rssAfterWarmUp = ResidentKiB();
        }
    }

    EXPECT_EQ(OpenFileCount(), fdsAfterWarmUp) << "no file descriptor is left behind";
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back on purpose; LeakSanitizer checks there instead.
    EXPECT_LT(ResidentKiB() - rssAfterWarmUp, 2048) << "memory does not grow with the updates";
#endif

    ASSERT_GT(watch.sequences.size(), 600u) << "the sequence wraps more than twice";
    for (std::size_t k = 1; k < watch.sequences.size(); ++k) {
        ASSERT_EQ(watch.sequences[k], static_cast<std::uint8_t>(watch.sequences[k - 1] + 1)) << k;
    }
    EXPECT_EQ(watch.sequences.front(), 1);
}

}  // namespace
}  // namespace brennix
