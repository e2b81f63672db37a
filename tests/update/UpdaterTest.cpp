#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "FakePort.h"
#include "brennix/link/Crc16.h"
#include "brennix/pack/Packer.h"
#include "brennix/update/Updater.h"

namespace brennix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Failed;
using test::FakePort;
using test::MakeFrame;

constexpr std::uint8_t kCpuId[4] = {0x11, 0x22, 0x33, 0x44};

// Answers every request; `status` overrides the reply of the n-th request of a command.
struct ScriptedDevice {
    // Keyed by command and request number, counted from 1: {0xF9, 2} is the second page write. The
    // counts in `seen` run on from one update to the next within a test.
    std::map<std::pair<std::uint8_t, int>, std::uint8_t> status;
    std::map<std::uint8_t, int> seen;
    // The identifier lies at payload bytes 6 to 9, so 10 is the shortest reply that holds it
    // whole.
    std::size_t cpuIdPayload = 10;
    bool silent = false;

    Bytes operator()(const Bytes& req) {
        // Byte 4 of a request is its command. Byte 1 is handed back in the reply.
        const std::uint8_t cmd = req[4];
        const int n = ++seen[cmd];
        if (silent) return {};
        const auto it = status.find({cmd, n});
        if (it != status.end()) return MakeFrame(req[1], it->second);
        if (cmd == 0xF5) {
            // The filler differs from the bytes of kCpuId, so an identifier read from the wrong
            // place would be noticed.
            Bytes payload(cpuIdPayload, 0xEE);
            for (std::size_t k = 0; k < 4 && 6 + k < payload.size(); ++k)
                payload[6 + k] = kCpuId[k];
            return MakeFrame(req[1], 0, payload);
        }
        return MakeFrame(req[1], 0, cmd == 0xF2 ? Bytes{'B', 'X'} : Bytes{});
    }
};

struct Hooks : UpdateHooks {
    void ProgressMax(int max) override { log.push_back("max " + std::to_string(max)); }
    void Progress(int pos) override { positions.push_back(pos); }
    void PumpEvents() override { ++pumps; }
    // Pauses are noted instead of waited for, which keeps the tests fast and lets them check the
    // lengths.
    void Sleep(int ms) override { sleeps.push_back(ms); }
    std::vector<std::string> log;
    std::vector<int> positions;
    std::vector<int> sleeps;
    int pumps = 0;
};

struct UpdaterFixture : ::testing::Test {
    UpdaterFixture() {
        io.SetPortNameSource([] { return std::string("COM3"); });
        // Looks up `device` at the time of the request, so a test may still change its script
        // after construction. A test may also replace `respond` altogether.
        port.respond = [this](const Bytes& req) { return device(req); };
    }

    FirmwareImage Image(std::size_t size) {
        // A block needs 288 bytes to hold a header, so smaller sizes are built at 288 and the
        // header is then written again with the size asked for. That is how Image(0) gets a valid
        // block claiming nothing. The result points into `block`, so the next call to Image
        // invalidates it.
        block = pack::BuildImage(pack::SampleFirmware(std::max<std::size_t>(size, 288), 3), {1, 2},
                                 0, "");
        ScrambleHeader(block, BiosHeader::Make(1, 2, static_cast<std::uint32_t>(size), 0, ""));
        return FirmwareImage::Load(block);
    }

    // "F8@08002000" for each erase/write, the command alone otherwise.
    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const auto& f : port.written) {
            char buf[32];
            if (f[4] == 0xF8 || f[4] == 0xF9) {
                // The address is little-endian: 00 20 00 08 gives 08002000. The top byte is made
                // unsigned before the shift, because as an int a value from 0x80 up would reach
                // the sign bit.
                const unsigned addr =
                    f[6] | f[7] << 8 | f[8] << 16 | static_cast<unsigned>(f[9]) << 24;
                std::snprintf(buf, sizeof buf, "%02X@%08X", f[4], addr);
            } else {
                std::snprintf(buf, sizeof buf, "%02X", f[4]);
            }
            out.push_back(buf);
        }
        return out;
    }

    // Returns the message as the failure handler got it, not one made from the returned outcome,
    // so it stays empty if the handler is never called.
    std::string Failure(const FirmwareImage& image) {
        std::string message;
        bool openDuringReport = false;
        const bool ok = UpdateAndClose(io, image, hooks, [&](const UpdateOutcome& o) {
                            message = OutcomeMessage(o);
                            openDuringReport = io.IsOpen();
                        }).ok;
        EXPECT_FALSE(ok);
        EXPECT_FALSE(io.IsOpen()) << "the port is closed after a failure";
        // A failed open, whose message begins with "Unable", leaves no open port to report on, so
        // the order is checked for other failures only.
        if (!port.opens.empty() && message.rfind("Unable", 0) != 0) {
            EXPECT_TRUE(openDuringReport) << "the failure is reported before the port closes";
        }
        return message;
    }

    Bytes block;
    // `io` is built on `port`, so `port` must be declared first: it is then constructed before
    // `io` and destroyed after it.
    FakePort port;
    ScriptedDevice device;
    TComIo io{port};
    Hooks hooks;
};

TEST_F(UpdaterFixture, FivePagesInOrder) {
    const auto image = Image(1280);
    ASSERT_TRUE(UpdateAndClose(io, image, hooks, nullptr).ok);
    // 1280 bytes are five pages of 256. An erase covers 1024 bytes, so one comes before the first
    // page and the next before the fifth, at 0x08002400.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"F2", "F5", "F8@08002000", "F9@08002000",
                                                    "F9@08002100", "F9@08002200", "F9@08002300",
                                                    "F8@08002400", "F9@08002400"}));
    EXPECT_EQ(port.opens, (std::vector<std::pair<std::string, std::int32_t>>{{"COM3", 4681728},
                                                                             {"COM3", 9600}}));
    EXPECT_FALSE(io.IsOpen());
    // The 25 ms pauses are as many as the pages, and so are the event pumps below.
    EXPECT_EQ(hooks.sleeps, (std::vector<int>{100, 25, 25, 25, 25, 25, 100, 100}));
    EXPECT_EQ(hooks.positions, (std::vector<int>{0, 256, 512, 768, 1024, 1280}));
    EXPECT_EQ(hooks.log, std::vector<std::string>{"max 1280"});
    EXPECT_EQ(hooks.pumps, 5);
}

TEST_F(UpdaterFixture, PagesCarryImageAddressAndAccessWord) {
    const auto image = Image(600);  // last page is partly beyond the image
    ASSERT_TRUE(UpdateAndClose(io, image, hooks, nullptr).ok);
    const std::uint16_t word = Crc16(kCpuId);
    Bytes flashed;
    // Twelve bytes come before the page data and one after it: 12 + 1 = 13 for an erase, 12 + 256
    // + 1 = 269 for a write. Bytes 10 and 11 carry the access word, low byte first. 600 bytes need
    // three pages, so 768 bytes go out and the last 168 are filler.
    for (const auto& f : port.written) {
        if (f[4] != 0xF8 && f[4] != 0xF9) continue;
        EXPECT_EQ(f[10] | f[11] << 8, word);
        if (f[4] == 0xF8) {
            EXPECT_EQ(f.size(), 13u);
        } else {
            ASSERT_EQ(f.size(), 269u);
            flashed.insert(flashed.end(), f.begin() + 12, f.end() - 1);
        }
    }
    ASSERT_EQ(flashed.size(), 768u);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 600, flashed.begin()));
    EXPECT_TRUE(std::all_of(flashed.begin() + 600, flashed.end(), [](auto b) { return b == 0xFF; }))
        << "bytes past the image go out as erased flash";
    EXPECT_EQ(hooks.positions.back(), 768) << "the last page may pass the maximum";
}

TEST_F(UpdaterFixture, EmptyImageOnlyIdentifies) {
    const auto image = Image(0);
    ASSERT_TRUE(UpdateAndClose(io, image, hooks, nullptr).ok);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"F2", "F5"}));
    // Even with no page to send, the run ends like any good one, with the port opened a second
    // time.
    EXPECT_EQ(port.opens.size(), 2u);
}

// Where and why an update ended, as data; the message is made from it alone.
struct EndCase {
    const char* name;
    std::uint8_t command;  // refused on its n-th request; 0: nothing refused
    int nth;
    std::uint8_t status;
    UpdateStep step;
    // Set for a failed erase or write, where it is the address refused.
    std::optional<std::uint32_t> address;
    std::uint32_t pages;
    bool cpuIdKnown;
    std::size_t framesSent;  // including the failing one: nothing is sent after it
    const char* message;
};

using Step = UpdateStep;
// framesSent counts the two opening requests as well. For second_erase that is 2 + 1 erase + 4
// writes + the refused erase = 8. The last write is also the last frame of a good run, so both
// have 9. Status codes without a text of their own, such as 5A, appear as two hex digits.
const EndCase kEnds[] = {
    {"ok", 0, 0, 0, Step::kFinish, std::nullopt, 5, true, 9, ""},
    {"identify", 0xF2, 1, 0xC0, Step::kIdentify, std::nullopt, 0, false, 1, "Brennix not found!"},
    {"cpu_id", 0xF5, 1, 0xC1, Step::kCpuId, std::nullopt, 0, false, 2,
     "Error Reading CPU-ID\r\nUNKNOWN FUNCTION"},
    {"first_erase", 0xF8, 1, 0xC3, Step::kErase, 0x08002000u, 0, true, 3,
     "Error erasing Flash\r\nCRYPT ERROR"},
    {"second_erase", 0xF8, 2, 0xC4, Step::kErase, 0x08002400u, 4, true, 8,
     "Error erasing Flash\r\nVALUE/RANGE ERROR"},
    {"first_write", 0xF9, 1, 0xC2, Step::kWrite, 0x08002000u, 0, true, 4,
     "Error writing Flash\r\nWRONG PARAMETER COUNT"},
    {"third_write", 0xF9, 3, 0x5A, Step::kWrite, 0x08002200u, 2, true, 6,
     "Error writing Flash\r\n5A"},
    {"last_write", 0xF9, 5, 0x7F, Step::kWrite, 0x08002400u, 4, true, 9,
     "Error writing Flash\r\n7F"},
};

// googletest finds this by the parameter's namespace and prints the row's name instead of its raw
// bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class UpdaterEnd : public UpdaterFixture, public ::testing::WithParamInterface<EndCase> {};

TEST_P(UpdaterEnd, SaysWhereAndWhyAsDataAndStopsThere) {
    const EndCase& c = GetParam();
    const bool fails = c.command != 0;
    if (fails) device.status[{c.command, c.nth}] = c.status;
    std::optional<UpdateOutcome> reported;
    bool openDuringReport = false;
    const UpdateOutcome o = UpdateAndClose(io, Image(1280), hooks, [&](const UpdateOutcome& f) {
        reported = f;
        openDuringReport = io.IsOpen();
    });
    EXPECT_EQ(o.ok, !fails);
    EXPECT_EQ(o.step, c.step);
    EXPECT_EQ(o.address, c.address);
    EXPECT_EQ(o.pagesAcknowledged, c.pages);
    EXPECT_EQ(o.cpuId.has_value(), c.cpuIdKnown);
    if (o.cpuId) {
        EXPECT_EQ(*o.cpuId, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    }
    EXPECT_EQ(OutcomeMessage(o), c.message);
    EXPECT_FALSE(o.systemError.has_value());
    EXPECT_EQ(reported.has_value(), fails) << "the failure handler is for failures only";
    if (fails) {
        // The outcome holds the status as an int, as it also carries the link_result values for
        // faults of the link itself.
        EXPECT_EQ(o.status, std::optional<int>(c.status));
        ASSERT_TRUE(reported);
        EXPECT_EQ(OutcomeMessage(*reported), c.message) << "the failure handler saw the same";
        EXPECT_TRUE(openDuringReport) << "the failure is reported before the port closes";
    }
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(port.written.size(), c.framesSent);
    EXPECT_EQ(port.opens.size(), fails ? 1u : 2u) << "no reopening at 9600 after a failure";
}

// The row names become part of the test names, so they must be unique and free of spaces, hence
// cpu_id.
INSTANTIATE_TEST_SUITE_P(Table, UpdaterEnd, ::testing::ValuesIn(kEnds),
                         [](const auto& row) { return std::string(row.param.name); });

// One line of what to do, by the kind of failure; a device whose flash was
// being erased or written is said to need the update again.
TEST(WhatToDo, FollowsTheKindOfFailure) {
    // Ports fail with advice of their own where we know the code.
    const auto portFailure = [](PortFault fault) {
        PortFailure f;
        f.fault = fault;
        if (fault == PortFault::kBusy) f.advice = "Close the program that holds it.";
        return f;
    };
    const struct {
        const char* name;
        UpdateStep step;
        std::optional<int> status;
        std::optional<PortFault> port;
        const char* begins;  // "" for nothing to add
        bool partial;
    } cases[] = {
        {"silent unit",
         Step::kIdentify,
         link_result::kNoAnswer,
         {},
         "No answer from the unit",
         false},
        {"silent during pages",
         Step::kWrite,
         link_result::kNoAnswer,
         {},
         "No answer from the unit",
         true},
        {"refused page", Step::kWrite, 0xC3, {}, "The unit refused the image", true},
        {"refused cpu id", Step::kCpuId, 0xC1, {}, "The unit refused the image", false},
        {"range on erase",
         Step::kErase,
         0xC4,
         {},
         "The unit refused an address: the image may be "
         "larger than this unit's flash",
         true},
        {"trickling reply",
         Step::kWrite,
         link_result::kCorrupted,
         {},
         "The reply came in damaged",
         true},
        {"bad checksum",
         Step::kCpuId,
         link_result::kWrongChecksum,
         {},
         "The reply came in damaged",
         false},
        {"unplugged", Step::kWrite, {}, PortFault::kGone, "The unit went away", true},
        {"no unit in place",
         Step::kOpen,
         {},
         PortFault::kNotFound,
         "Check that a unit is in place",
         false},
        // The port's own message says who holds it; what to do follows.
        {"busy port",
         Step::kOpen,
         {},
         PortFault::kBusy,
         "Let the program that holds the port finish",
         false},
        {"speed the driver cannot make",
         Step::kOpen,
         {},
         PortFault::kSpeed,
         "Use an adapter or port that makes the device's speed",
         false},
        // A code without words of our own: general advice.
        {"unknown code at open",
         Step::kOpen,
         {},
         PortFault::kOther,
         "Check that the port's name "
         "is right and that no other program uses it",
         false},
        {"unknown code while erasing",
         Step::kErase,
         {},
         PortFault::kOther,
         "Check that the port's "
         "name",
         true},
    };
    for (const auto& c : cases) {
        UpdateOutcome o;
        o.step = c.step;
        o.status = c.status;
        if (c.port) o.port = portFailure(*c.port);
        const std::string said = WhatToDo(o);
        // What the device may hold now comes first, then the kind's own advice.
        const std::string partial = Text(UpdateText::kAdvicePartial);
        const std::string begins = c.partial ? partial + " " + c.begins : c.begins;
        EXPECT_EQ(said.rfind(begins, 0), 0u) << c.name << ": " << said;
        EXPECT_EQ(said.empty(), *c.begins == '\0' && !c.partial) << c.name;
        EXPECT_EQ(said.find("incomplete image: update it again") != std::string::npos, c.partial)
            << c.name << ": " << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << "one line";
    }
    UpdateOutcome done;
    done.ok = true;
    UpdateOutcome cancelled;
    cancelled.cancelled = true;
    cancelled.step = Step::kWrite;
    for (const UpdateOutcome& o : {done, cancelled}) EXPECT_EQ(WhatToDo(o), "");
}

// A link fault is a status of its own.
TEST_F(UpdaterFixture, SilentDeviceIsNotFound) {
    device.silent = true;
    EXPECT_EQ(Failure(Image(1280)), "Brennix not found!");
    const UpdateOutcome silent = UpdateAndClose(io, Image(1280), hooks, nullptr);
    EXPECT_EQ(silent.status, std::optional<int>(link_result::kNoAnswer));
}

TEST_F(UpdaterFixture, ShortCpuIdReplyIsRefused) {
    // One byte short: the identifier would lose its last byte. The update must stop there, as the
    // access word for erasing and writing is computed from all four.
    device.cpuIdPayload = 9;
    EXPECT_EQ(Failure(Image(1280)), "Error Reading CPU-ID\r\nRECEIVE DATA CORRUPTED");
    EXPECT_EQ(Commands(), (std::vector<std::string>{"F2", "F5"}));
}

// A port failure carries the system's code and lines.
TEST_F(UpdaterFixture, PortFailuresCarryTheirOwnMessage) {
    port.failOpenWith = Failed(Text(LinkText::kOpen), 2);
    EXPECT_EQ(Failure(Image(1280)), "Unable to open com port (Error: 2)");
    EXPECT_EQ(UpdateAndClose(io, Image(1280), hooks, nullptr).step, UpdateStep::kOpen);

    // The open failure stays in force until it is reset, which is why both updates above met it.
    port.failOpenWith.reset();
    int writes = 0;
    port.respond = [&](const Bytes& req) {
        // The first page goes through. At the second the device falls silent and the read fails,
        // so the message is the port's own, without an "Error writing Flash" line.
        if (req[4] == 0xF9 && ++writes == 2) port.failReadWith = Failed(Text(LinkText::kRead), 5);
        return writes >= 2 ? Bytes{} : device(req);
    };
    EXPECT_EQ(Failure(Image(1280)), "ReadFile function failed (Error: 5)");
}

TEST_F(UpdaterFixture, HookExceptionsStopTheUpdateAndCloseThePort) {
    struct Stop {};
    struct StoppingHooks : UpdateHooks {
        void Sleep(int) override {}
        void AfterExchange() override {
            // The third exchange is the first erase, so the exception leaves in the middle of the
            // work. It must pass through UpdateAndClose unchanged, but not before the port is
            // closed.
            if (++exchanges == 3) throw Stop{};
        }
        int exchanges = 0;
    } stopping;
    const auto image = Image(1280);
    EXPECT_THROW(UpdateAndClose(io, image, stopping, nullptr), Stop);
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(port.written.size(), 3u);
}

// A stop ends the update after the exchange under way; what it says depends
// on whether anything could have been erased yet.
TEST_F(UpdaterFixture, AStopSaysWhetherTheDeviceWasTouched) {
    struct Case {
        int stopAfter;  // exchanges
        UpdateStep step;
        const char* message;
    };
    const char* untouched = "Update cancelled; nothing was written to the device.";
    const char* partial = "Update cancelled; the device may hold a partial image.";
    const auto image = Image(1280);
    // The exchanges are identify, CPU ID, erase, write, write. From the third on flash may have
    // changed, so stopping after the erase already counts as partial.
    for (const Case& c :
         {Case{1, UpdateStep::kIdentify, untouched}, Case{2, UpdateStep::kCpuId, untouched},
          Case{3, UpdateStep::kErase, partial}, Case{5, UpdateStep::kWrite, partial}}) {
        SCOPED_TRACE(c.stopAfter);
        struct StopHooks : UpdateHooks {
            explicit StopHooks(int after) : after_(after) {}
            void Sleep(int) override {}
            void AfterExchange() override { ++exchanges; }
            bool StopRequested() override { return exchanges >= after_; }
            int after_;
            int exchanges = 0;
        } stopping(c.stopAfter);
        // The port keeps its records over the whole loop, so the frames of this round are the
        // difference.
        const std::size_t before = port.written.size();
        const UpdateOutcome o = UpdateAndClose(io, image, stopping, nullptr);
        EXPECT_TRUE(o.cancelled);
        EXPECT_EQ(o.step, c.step);
        EXPECT_EQ(OutcomeMessage(o), c.message);
        EXPECT_EQ(port.written.size() - before, static_cast<std::size_t>(c.stopAfter));
        EXPECT_FALSE(io.IsOpen());
    }
}

// A device whose reply to one frame comes `lateMs` after it, in real time:
// the wait for it is the link's own, stops and grace included.
class LatePort : public FakePort {
public:
    std::size_t lateFrame = 0;  // 1 for the first frame written
    int lateMs = 0;

    PortStatus Write(std::span<const std::uint8_t> bytes) override {
        PortStatus s = FakePort::Write(bytes);
        if (!s && written.size() == lateFrame) {
            held_.assign(incoming.begin(), incoming.end());
            incoming.clear();
            due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(lateMs);
        }
        return s;
    }
    ByteRead ReadByte(int timeoutMs) override {
        if (incoming.empty() && !held_.empty()) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
            // A sleep may end a little early (Wine's does): a real port waits its time.
            while (std::chrono::steady_clock::now() < std::min(until, due_)) {
                std::this_thread::sleep_until(std::min(until, due_));
            }
            if (std::chrono::steady_clock::now() < due_) return {-1, std::nullopt};
            Queue(held_);
            held_.clear();
        }
        return FakePort::ReadByte(timeoutMs);
    }

private:
    std::vector<std::uint8_t> held_;
    std::chrono::steady_clock::time_point due_;
};

// A stop while a reply is awaited lets that reply come within a grace: the
// outcome counts what the device acknowledged and says what it could not know.
TEST(UpdaterStop, AReplyUnderWayIsCountedOrSaidToBeUnconfirmed) {
    struct Case {
        const char* name;
        std::size_t frame;  // the frame whose reply is late; the stop comes once it is sent
        int lateMs;
        std::uint32_t pages;
        UpdateStep step;
        const char* message;
    };
    // Frames for five pages: F2 F5 F8 F9 F9 F9 F9 F8 F9.
    const Case cases[] = {
        {"middle page confirmed in the grace", 6, 50, 3, UpdateStep::kWrite,
         "Update cancelled; the device may hold a partial image."},
        {"middle page not confirmed", 6, 1000, 2, UpdateStep::kWrite,
         "Update cancelled; page 3 of 5 was sent but not confirmed: the device may hold a "
         "partial image."},
        {"erase not confirmed", 8, 1000, 4, UpdateStep::kErase,
         "Update cancelled; the erase before page 5 of 5 was sent but not confirmed: the device "
         "may hold a partial image."},
        {"last page confirmed in the grace", 9, 50, 5, UpdateStep::kWrite,
         "Update cancelled after the whole image was written (all 5 pages confirmed); the line "
         "was not returned to 9600 baud."},
        {"last page not confirmed", 9, 1000, 4, UpdateStep::kWrite,
         "Update cancelled; page 5 of 5 was sent but not confirmed: the device may hold a "
         "partial image."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LatePort port;
        ScriptedDevice device;
        port.respond = [&](const Bytes& req) { return device(req); };
        port.lateFrame = c.frame;
        port.lateMs = c.lateMs;
        TComIo io(port);
        io.SetPortNameSource([] { return std::string("COM3"); });
        struct StopHooks : UpdateHooks {
            explicit StopHooks(const FakePort& p, std::size_t frame) : port(p), at(frame) {}
            void Sleep(int) override {}
            bool StopRequested() override { return port.written.size() >= at; }
            const FakePort& port;
            std::size_t at;
        } stopping(port, c.frame);
        Bytes block = pack::BuildImage(pack::SampleFirmware(1280, 3), {1, 2}, 0, "");
        const UpdateOutcome o = UpdateAndClose(io, FirmwareImage::Load(block), stopping, nullptr);
        EXPECT_TRUE(o.cancelled);
        EXPECT_EQ(o.step, c.step);
        EXPECT_EQ(o.pagesAcknowledged, c.pages);
        EXPECT_EQ(OutcomeMessage(o), c.message);
        EXPECT_EQ(port.written.size(), c.frame) << "nothing is sent after the stop";
        EXPECT_EQ(port.opens.size(), 1u) << "the line is not reopened at 9600";
        EXPECT_FALSE(io.IsOpen());
    }
}

// A host that does not want this device (another unit than it expects) gets
// it neither erased nor written.
TEST_F(UpdaterFixture, ARefusedDeviceIsNeitherErasedNorWritten) {
    struct Refusing : Hooks {
        bool AcceptDevice(const std::array<std::uint8_t, 4>&) override { return false; }
    } refusing;
    const UpdateOutcome o = UpdateAndClose(io, Image(1280), refusing, nullptr);
    EXPECT_FALSE(o.ok);
    EXPECT_FALSE(o.cancelled);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"F2", "F5"}));
    // The refused identifier is kept apart from cpuId, so code that reads cpuId cannot take this
    // unit for the expected one.
    EXPECT_EQ(o.refusedCpuId, (std::array<std::uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_FALSE(o.cpuId) << "not the identifier of the unit the host expects";
    EXPECT_EQ(OutcomeMessage(o), "Another unit answered: CPU ID 11223344; it was not updated.");
    EXPECT_FALSE(io.IsOpen());
}

TEST_F(UpdaterFixture, UpdatesRunOneAfterAnother) {
    const auto image = Image(1280);
    // The second update is not hit by this again: its writes are counted from the third on, as the
    // device's counts are not reset.
    device.status[{0xF9, 2}] = 0xC4;
    Failure(image);
    ASSERT_TRUE(UpdateAndClose(io, image, hooks, nullptr).ok) << "a failure leaves nothing behind";
    // The sequence number advances by one per frame and is not restarted by a failure or a
    // reopening: 5 frames, then 9, make 14. The cast follows its wrap at 256.
    EXPECT_EQ(io.TxSequence(), static_cast<std::uint8_t>(port.written.size()));
}

}  // namespace
}  // namespace brennix
