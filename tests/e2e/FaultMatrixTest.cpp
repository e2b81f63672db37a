// Every fault the line or the device can show, at every step of an update,
// through the simulator and the real serial port.
#include <gtest/gtest.h>

#include <QThread>

#include "SimDevice.h"
#include "brennix/pack/Packer.h"
#include "brennix/port/SystemPort.h"
#include "brennix/update/Updater.h"

namespace brennix {
namespace {

using test::SimDevice;

// The pauses are the device's business, not the link's: leaving them out keeps
// the matrix quick without changing any exchange.
struct QuickHooks : UpdateHooks {
    void Sleep(int) override {}
};

struct Lamp : LinkObserver {
    void PortOpened() override { ++opened; }
    void PortClosed() override { ++closed; }
    int opened = 0;
    int closed = 0;
};

struct Step {
    const char* name;
    const char* fault;  // CMD#N as the simulator counts it
    const char* command;
    const char* prefix;  // nullptr: the step reports no result text
    int page;            // the page under way, from 1; 0 before the pages
};

// 3000 bytes: 12 pages, erases before pages 0, 4 and 8.
constexpr std::size_t kImageSize = 3000;
const Step kSteps[] = {
    {"identify", "F2#1", "F2", nullptr, 0},
    {"cpu_id", "F5#1", "F5", "Error Reading CPU-ID", 0},
    {"first_erase", "F8#1", "F8", "Error erasing Flash", 1},
    {"later_erase", "F8#3", "F8", "Error erasing Flash", 9},
    {"first_write", "F9#1", "F9", "Error writing Flash", 1},
    {"middle_write", "F9#6", "F9", "Error writing Flash", 6},
    {"last_write", "F9#12", "F9", "Error writing Flash", 12},
};

struct Kind {
    const char* name;
    const char* fault;
    int result;  // 0: the update still succeeds; kVanished: the port fails
};

constexpr int kVanished = 1000;
const Kind kKinds[] = {
    {"status_C0", "status=0xC0", 0xC0},
    {"status_C1", "status=0xC1", 0xC1},
    {"status_C2", "status=0xC2", 0xC2},
    {"status_C3", "status=0xC3", 0xC3},
    {"status_C4", "status=0xC4", 0xC4},
    {"status_5A", "status=0x5A", 0x5A},
    {"no_reply", "noreply", link_result::kNoAnswer},
    {"cut_seq", "cut=seq", link_result::kCorrupted},
    {"cut_len", "cut=len", link_result::kCorrupted},
    {"cut_lenhi", "cut=lenhi", link_result::kCorrupted},
    {"cut_status", "cut=status", link_result::kCorrupted},
    {"cut_marker", "cut=marker", link_result::kWrongChecksum},
    {"cut_payload", "cut=payload", link_result::kCorrupted},
    {"cut_checksum", "cut=checksum", link_result::kWrongChecksum},
    {"wrong_sequence", "badseq", link_result::kWrongSequence},
    {"bad_marker", "badmarker", link_result::kWrongChecksum},
    {"bad_checksum", "badsum", link_result::kWrongChecksum},
    // The first-byte wait is 200 ms; both sides keep a wide margin, for a
    // loaded machine under sanitizers.
    {"delay_under", "delay=40", 0},
    {"delay_over", "delay=500", link_result::kNoAnswer},
    // Every byte 60 ms after the one before, well within the 200 ms each may take.
    {"drip_under", "drip=60", 0},
    {"vanish", "vanish", kVanished},
};

std::string ExpectedMessage(const Step& step, const Kind& kind) {
    if (kind.result == kVanished) {
        // The port's own first line, then what happened and how far it got.
        std::string text =
            "ReadFile function failed\r\n"
            "The port was closed from the other end (device unplugged or reset).";
        if (step.page) text += " It stopped at page " + std::to_string(step.page) + " of 12.";
        return text;
    }
    if (!step.prefix) return Text(UpdateText::kNotFound);
    return std::string(step.prefix) + "\r\n" + ErrorText(kind.result);
}

using Case = std::tuple<Step, Kind>;

class FaultMatrix : public ::testing::TestWithParam<Case> {
protected:
    FaultMatrix() {
        block_ = pack::BuildImage(pack::SampleFirmware(kImageSize, 5), {1, 0}, 0, "matrix");
        io_.SetPortNameSource([this] { return port_; });
        io_.SetObserver(&lamp_);
    }

    bool Update(std::string* failure) {
        QuickHooks hooks;
        return UpdateAndClose(io_, FirmwareImage::Load(block_), hooks,
                              [&](const UpdateOutcome& o) { *failure = OutcomeMessage(o); })
            .ok;
    }

    std::vector<std::uint8_t> block_;
    std::string port_;
    SystemPort serial_;
    Lamp lamp_;
    TComIo io_{serial_};
};

TEST_P(FaultMatrix, EndsRightAndLeavesTheProgramUsable) {
    const auto& [step, kind] = GetParam();
    auto sim = std::make_unique<SimDevice>(QStringList{QString(step.fault) + ":" + kind.fault});
    port_ = sim->Port().toStdString();
    ASSERT_FALSE(port_.empty());

    std::string failure;
    const bool ok = Update(&failure);
    EXPECT_FALSE(io_.IsOpen());
    EXPECT_EQ(lamp_.opened, lamp_.closed) << "the lamp ends unlit";

    if (kind.result == 0) {
        EXPECT_TRUE(ok) << failure;
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(failure, ExpectedMessage(step, kind));
        if (kind.result != kVanished) {
            // Let a late reply arrive, so that the log shows everything that came
            // in and the next update's purge drops it.
            QThread::msleep(kind.result == link_result::kNoAnswer ? 600 : 0);
            const QStringList requests = sim->Requests();
            ASSERT_FALSE(requests.isEmpty());
            EXPECT_EQ(requests.last(), step.command)
                << "nothing is sent after the failing step: " << requests.join(' ').toStdString();
        }
    }

    if (kind.result == kVanished) {
        sim = std::make_unique<SimDevice>();
        port_ = sim->Port().toStdString();
    }
    failure.clear();
    EXPECT_TRUE(Update(&failure)) << "the next update succeeds: " << failure;
    std::vector<std::uint8_t> expected = block_;
    expected.resize((kImageSize + 255) / 256 * 256, 0xFF);
    EXPECT_EQ(sim->Dump(), expected);
}

INSTANTIATE_TEST_SUITE_P(AllSteps, FaultMatrix,
                         ::testing::Combine(::testing::ValuesIn(kSteps),
                                            ::testing::ValuesIn(kKinds)),
                         [](const ::testing::TestParamInfo<Case>& row) {
                             return std::string(std::get<0>(row.param).name) + "_" +
                                    std::get<1>(row.param).name;
                         });

}  // namespace
}  // namespace brennix
