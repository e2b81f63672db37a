// Our own Windows port (CreateFileW and the Comm functions) updating the
// simulated device through a Wine COM port that leads to its pseudo-terminal.
// run-sim-update starts a simulator for each test that needs one and names its
// port in BRENNIX_WINE_PORT; without it those tests skip.
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "brennix/link/Frame.h"
#include "brennix/pack/Packer.h"
#include "brennix/port/PortList.h"
#include "brennix/port/SystemPort.h"
#include "brennix/update/Updater.h"

namespace brennix {
namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

constexpr const char* kNoSimulator =
    "BRENNIX_WINE_PORT is not set: tests/wine/run-sim-update runs this with a simulator on a "
    "Wine COM port";

// Not a multiple of the page: the last page is a partial one.
constexpr std::size_t kImageSize = 4000;

std::vector<std::uint8_t> TestImage() {
    return pack::BuildImage(pack::SampleFirmware(kImageSize, 23), {2, 7}, 0x20261215, "Wine");
}

struct Result {
    UpdateOutcome outcome;
    std::string message;
};

Result Update(const std::string& port, const std::vector<std::uint8_t>& block) {
    SystemPort serial(SystemPortNames);
    TComIo io(serial);
    io.SetPortNameSource([&port] { return port; });
    UpdateHooks hooks;  // the device's own pauses
    Result r;
    r.outcome = UpdateAndClose(io, FirmwareImage::Load(block), hooks,
                               [&r](const UpdateOutcome& o) { r.message = OutcomeMessage(o); });
    EXPECT_FALSE(serial.IsOpen());
    return r;
}

std::vector<std::string> Lines(const std::string& message) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at; (at = message.find("\r\n", from)) != std::string::npos; from = at + 2)
        lines.push_back(message.substr(from, at - from));
    lines.push_back(message.substr(from));
    return lines;
}

// What FormatMessage says for `code`, in UTF-8, without the final period and line end.
std::string WindowsWords(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring words(buffer, length);
    LocalFree(buffer);
    while (!words.empty() && (words.back() == L'\n' || words.back() == L'\r' ||
                              words.back() == L'.' || words.back() == L' '))
        words.pop_back();
    std::string text(words.size() * 4, '\0');
    text.resize(static_cast<std::size_t>(
        WideCharToMultiByte(CP_UTF8, 0, words.data(), static_cast<int>(words.size()), text.data(),
                            static_cast<int>(text.size()), nullptr, nullptr)));
    return text;
}

// Against a simulator without faults. The image goes to BRENNIX_WINE_IMAGE,
// for the harness to hold against the simulator's flash.
TEST(WineComPort, UpdatesTheDevice) {
    const std::string port = Env("BRENNIX_WINE_PORT");
    if (port.empty()) GTEST_SKIP() << kNoSimulator;
    const auto block = TestImage();
    if (const std::string out = Env("BRENNIX_WINE_IMAGE"); !out.empty()) {
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(block.data()),
                   static_cast<std::streamsize>(block.size()));
        ASSERT_TRUE(file.flush()) << out;
    }

    const Result r = Update(port, block);
    ASSERT_TRUE(r.outcome.ok) << r.message;
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.outcome.pages, 16u);
    EXPECT_EQ(r.outcome.pagesAcknowledged, 16u);
    // The simulator's default CPU identifier, as the device sent it.
    const std::array<std::uint8_t, 4> cpuId{0x53, 0x1C, 0x8A, 0x2F};
    EXPECT_EQ(r.outcome.cpuId, cpuId);
}

// Against a simulator started with --fault F9#3:status=0xC3: the third page
// write is refused for a wrong access word.
TEST(WineComPort, ARefusedPageIsReported) {
    const std::string port = Env("BRENNIX_WINE_PORT");
    if (port.empty()) GTEST_SKIP() << kNoSimulator;
    const Result r = Update(port, TestImage());
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_EQ(r.outcome.step, UpdateStep::kWrite);
    EXPECT_EQ(r.outcome.status, 0xC3);
    EXPECT_EQ(r.outcome.address, frame::kFlashBase + 2 * frame::kPageSize);
    EXPECT_EQ(r.outcome.pagesAcknowledged, 2u);
    EXPECT_EQ(r.message, "Error writing Flash\r\nCRYPT ERROR");
}

// With nothing to read, a read waits the time it was given and then says that
// no byte came, without a failure. A read that returned early would leave the
// link polling in a loop until its deadline.
TEST(WineComPort, AReadWithNothingToReadWaitsItsTime) {
    const std::string name = Env("BRENNIX_WINE_PORT");
    if (name.empty()) GTEST_SKIP() << kNoSimulator;
    SystemPort serial;
    const PortStatus opened = serial.Open(name, 9600);
    ASSERT_FALSE(opened) << opened->Message();
    ASSERT_FALSE(serial.Purge());
    // Back to a wait after none: the time-outs follow every change.
    for (int ms : {300, 0, 300}) {
        SCOPED_TRACE(ms);
        const auto start = std::chrono::steady_clock::now();
        const ByteRead read = serial.ReadByte(ms);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(read.byte, -1);
        EXPECT_FALSE(read.failure) << read.failure->Message();
        // A lower bound only, less a clock tick: a slow machine waits longer.
        EXPECT_GE(took, std::chrono::milliseconds(ms - 16));
    }
}

// While one of our ports holds the port, another is refused as Windows
// refuses a port in use, whichever way the name is written; Wine itself would
// let both open it. Once the first lets go, the port opens again.
TEST(WineComPort, APortOneOfOursHoldsIsRefused) {
    const std::string name = Env("BRENNIX_WINE_PORT");
    if (name.empty()) GTEST_SKIP() << kNoSimulator;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    {
        SystemPort first;
        const PortStatus opened = first.Open(name, 9600);
        ASSERT_FALSE(opened) << opened->Message();
        for (const std::string& other : {name, lower, "\\\\.\\" + name}) {
            SCOPED_TRACE(other);
            SystemPort second;
            const PortStatus refused = second.Open(other, 9600);
            ASSERT_TRUE(refused.has_value());
            EXPECT_EQ(refused->FirstLine(), "Unable to open com port (Error: 5)");
            EXPECT_EQ(refused->fault, PortFault::kBusy);
            EXPECT_FALSE(second.IsOpen());
            EXPECT_TRUE(first.IsOpen());
        }
    }
    SystemPort again;
    const PortStatus reopened = again.Open(name, 9600);
    EXPECT_FALSE(reopened) << reopened->Message();
}

// Needs no device: the message names the code of the failed open and gives
// Windows' own words for it.
TEST(WineComPort, AMissingPortIsReportedInWindowsWords) {
    const Result r = Update("COM97", TestImage());
    EXPECT_FALSE(r.outcome.ok);
    EXPECT_EQ(r.outcome.step, UpdateStep::kOpen);
    EXPECT_EQ(r.outcome.systemError, ERROR_FILE_NOT_FOUND);
    const auto lines = Lines(r.message);
    ASSERT_EQ(lines.size(), 2u) << r.message;
    EXPECT_EQ(lines[0], "Unable to open com port (Error: 2)");
    const std::string words = WindowsWords(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(lines[1].rfind(words + ".", 0), 0u) << lines[1];
    // The ports that Wine lists, the simulator's among them.
    const std::string port = Env("BRENNIX_WINE_PORT");
    if (!port.empty()) {
        EXPECT_NE(lines[1].find(port), std::string::npos) << lines[1];
    }
}

}  // namespace
}  // namespace brennix
