// brennix-sim itself, over a real pseudo-terminal, as the updater uses it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "brennix/link/Crc16.h"
#include "brennix/sim/Device.h"
#include "SimProcess_linux.h"

namespace brennix::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Bounds a hang only; a healthy run answers in milliseconds.
constexpr int kPatienceMs = 10000;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The log is written as events happen; wait until `line` shows up in it.
bool WaitForLogLine(const fs::path& log, const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ReadText(log).find(line + "\n") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class SimProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) /
              ("brennix-sim-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_F(SimProcessTest, ServesTheUpdaterAtTheUpdateSpeedOnly) {
    const fs::path log = dir / "log";
    const fs::path dump = dir / "dump";
    const fs::path link = dir / "port";
    test::SimProcess sim(BRENNIX_SIM_EXE,
                         {"--cpu-id", "11223344", "--flash-size", "4096", "--log", log.string(),
                          "--dump", dump.string(), "--link", link.string()});
    EXPECT_EQ(fs::read_symlink(link), sim.PortPath());

    test::Port port(sim.PortPath());
    port.SetSpeed(frame::kIdleBaud);
    port.Write(frame::Encode(1, frame::kCmdIdentify, {}));
    ASSERT_TRUE(WaitForLogLine(log, "ignored 9600 1B 01 00 00 F2 0E E6")) << ReadText(log);

    port.SetSpeed(frame::kUpdateBaud);
    port.Write(frame::Encode(2, frame::kCmdIdentify, {}));
    EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(2, 0, {})) << "nothing for the ignored request";

    const Bytes id{0x44, 0x33, 0x22, 0x11};
    const std::uint16_t word = Crc16(id);
    Bytes erase{0x00,
                0x20,
                0x00,
                0x08,
                static_cast<std::uint8_t>(word),
                static_cast<std::uint8_t>(word >> 8)};
    port.Write(frame::Encode(3, frame::kCmdErase, erase));
    EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(3, 0, {}));
    Bytes page(frame::kPageSize);
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = static_cast<std::uint8_t>(k * 3);
    Bytes write = erase;
    write.insert(write.end(), page.begin(), page.end());
    port.Write(frame::Encode(4, frame::kCmdWrite, write));
    EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(4, 0, {}));

    EXPECT_EQ(sim.Terminate(), 0);
    EXPECT_EQ(ReadText(dump), std::string(page.begin(), page.end()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    const std::string text = ReadText(log);
    for (const char* line :
         {"speed 9600\n", "speed 4681728\n", "rx 1B 02 00 00 F2 0E E5\n",
          "tx 1B 02 00 00 00 0E 17\n", "tx 1B 04 00 00 00 0E 11\n", "end speed 4681728\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
    }
    EXPECT_TRUE(text.starts_with("speed 9600\n")) << text;
}

TEST_F(SimProcessTest, VanishClosesThePortAndEnds) {
    const fs::path dump = dir / "dump";
    test::SimProcess sim(BRENNIX_SIM_EXE, {"--fault", "F2#1:vanish", "--dump", dump.string()});
    test::Port port(sim.PortPath());
    port.SetSpeed(frame::kUpdateBaud);
    port.Write(frame::Encode(1, frame::kCmdIdentify, {}));
    EXPECT_TRUE(port.Read(1, 200).empty());
    EXPECT_EQ(sim.WaitForExit(kPatienceMs), 0);
    EXPECT_TRUE(fs::exists(dump));
    EXPECT_EQ(fs::file_size(dump), 0u);
}

}  // namespace
}  // namespace brennix::sim
