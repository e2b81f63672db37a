#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FakePort.h"
#include "brennix/link/ComIo.h"
#include "brennix/link/Crc16.h"

namespace brennix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Failed;
using test::FakePort;
using test::MakeFrame;

// Keeps opens and closes as one string, so a single comparison checks both their number and their
// order.
class Recorder : public LinkObserver {
public:
    void PortOpened() override { events += "+"; }
    void PortClosed() override { events += "-"; }
    std::string events;
};

// The member order matters: io is built from port, and being last it is destroyed first, while the
// port, lamp and name it refers to still exist.
struct ComIoFixture : ::testing::Test {
    ComIoFixture() {
        // Reads the member through this at call time, so a test can change name and the next
        // OpenPort uses the new one.
        io.SetPortNameSource([this] { return name; });
        io.SetObserver(&lamp);
    }
    std::string name = "COM7";
    FakePort port;
    Recorder lamp;
    TComIo io{port};
};

TEST_F(ComIoFixture, RequestFramesAreByteExact) {
    // OpenPort returns an optional fault, so false means the port opened.
    ASSERT_FALSE(io.OpenPort(4681728));
    io.BeginRequest(0xF2);
    io.Transact(200);
    io.BeginRequest(0xF5);
    ASSERT_TRUE(io.AddValue(Width::kByte, 0x3A));
    io.Transact(200);
    ASSERT_EQ(port.written.size(), 2u);
    // The layout is start, sequence, length low and high, command, marker, payload, checksum. The
    // checksum is the XOR of all bytes before it: 1B^01^00^00^F2^0E = E6. The next frame has
    // sequence 02 although this one got no answer.
    EXPECT_EQ(port.written[0], (Bytes{0x1B, 0x01, 0x00, 0x00, 0xF2, 0x0E, 0xE6}));
    EXPECT_EQ(port.written[1], (Bytes{0x1B, 0x02, 0x01, 0x00, 0xF5, 0x0E, 0x3A, 0xD9}));
    EXPECT_EQ(port.purges, 2) << "every frame is preceded by a purge";
}

TEST_F(ComIoFixture, AddValueWidthsAndLimits) {
    io.BeginRequest(0xF8);
    EXPECT_TRUE(io.AddValue(Width::kLong, 0x8002000));
    EXPECT_TRUE(io.AddValue(Width::kWord, 0x3A1));
    EXPECT_TRUE(io.AddValue(Width::kByte, 0x1FF));
    // A selector outside the three widths appends nothing, and says so.
    EXPECT_FALSE(io.AddValue(static_cast<Width>(3), 0xFFFFFFFF));
    EXPECT_EQ(Bytes(io.RequestData().begin(), io.RequestData().end()),
              (Bytes{0x00, 0x20, 0x00, 0x08, 0xA1, 0x03, 0xFF}));

    // 267 payload bytes fit; the byte that would pass them is refused whole.
    const Bytes block(260, 0xAA);
    EXPECT_TRUE(io.AddBytes(block.data(), static_cast<std::uint16_t>(block.size())));
    EXPECT_EQ(io.RequestLength(), 267u);
    EXPECT_FALSE(io.AddValue(Width::kByte, 1));
    EXPECT_FALSE(io.AddValue(Width::kLong, 1));
    EXPECT_FALSE(io.AddBytes(block.data(), 1));
    EXPECT_EQ(io.RequestLength(), 267u);

    io.BeginRequest(0xF2);
    EXPECT_EQ(io.RequestLength(), 0u);
    const Bytes tooMany(268, 0x55);
    EXPECT_FALSE(io.AddBytes(tooMany.data(), static_cast<std::uint16_t>(tooMany.size())));
    EXPECT_EQ(io.RequestLength(), 0u);
}

// One int is enough for expected: a device status lies in 0 to 255, while the link's own verdicts
// are negative.
struct ReplyCase {
    const char* name;
    Bytes reply;  // for a request carrying sequence 1
    int expected;
};

// Keeps the first bytes of a frame, as if the device fell silent there. A keep beyond the size
// would pad with zeros instead of cutting.
Bytes Cut(Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
}

// Replaces one byte and leaves the checksum as it was, so a changed frame no longer adds up. The
// index must lie inside the frame.
Bytes With(Bytes b, std::size_t at, std::uint8_t value) {
    b[at] = value;
    return b;
}

// Both frames must stay above kReplies: objects in one file are initialised in order of
// definition, and the table copies from these.
const Bytes kOk = MakeFrame(1, 0x00);
const Bytes kWithPayload = MakeFrame(1, 0x00, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

// The cuts follow the order in which a reply is judged. A frame ending before the marker or the
// checksum counts as a wrong checksum, while one ending in the sequence, length, status or payload
// counts as corrupted. For example, 10 of the 17 bytes of kWithPayload leave 4 of 10 payload
// bytes.
const ReplyCase kReplies[] = {
    {"success", {0x1B, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x14}, 0},
    {"device status", MakeFrame(1, 0xC3), 0xC3},
    {"status with payload", MakeFrame(1, 0x05, {9, 9}), 0x05},
    {"nothing", {}, link_result::kNoAnswer},
    {"other first byte", With(kOk, 0, 0x1C), link_result::kNoAnswer},
    {"only start", Cut(kOk, 1), link_result::kCorrupted},
    {"wrong sequence", MakeFrame(2, 0x00), link_result::kWrongSequence},
    {"no length low", Cut(kOk, 2), link_result::kCorrupted},
    {"no length high", Cut(kOk, 3), link_result::kCorrupted},
    {"no status", Cut(kOk, 4), link_result::kCorrupted},
    {"no marker", Cut(kOk, 5), link_result::kWrongChecksum},
    {"bad marker", With(kOk, 5, 0x0F), link_result::kWrongChecksum},
    {"payload cut", Cut(kWithPayload, 10), link_result::kCorrupted},
    {"no checksum", Cut(kOk, 6), link_result::kWrongChecksum},
    {"bad checksum", With(kOk, 6, 0x15), link_result::kWrongChecksum},
    {"payload byte flipped", With(kWithPayload, 8, 0xEE), link_result::kWrongChecksum},
};

class ReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Each row gets a new link, so its request carries sequence 1, the number the table's replies are
// built for.
TEST_P(ReplyTest, GivesTheResultCode) {
    FakePort port;
    TComIo io(port);
    ASSERT_FALSE(io.OpenPort(4681728));
    const Bytes reply = GetParam().reply;
    port.respond = [&](const Bytes&) { return reply; };
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), GetParam().expected);
    ASSERT_FALSE(port.waits.empty());
    EXPECT_EQ(port.waits.front(), 200) << "first byte waits the caller's time-out";
    // Each further byte waits up to 200 ms from the one before.
    for (std::size_t k = 1; k < port.waits.size(); ++k) {
        EXPECT_LE(port.waits[k], 200);
        EXPECT_GT(port.waits[k], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ReplyTest, ::testing::ValuesIn(kReplies), [](const auto& row) {
    std::string n = row.param.name;
    // GoogleTest accepts only letters, digits and underscores here, so "bad marker" becomes
    // bad_marker. Names must still differ after this change.
    for (auto& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return n;
});

TEST_F(ComIoFixture, ReplyPayloadIsKept) {
    ASSERT_FALSE(io.OpenPort(4681728));
    port.respond = [](const Bytes& req) { return MakeFrame(req[1], 0, {10, 20, 30}); };
    io.BeginRequest(0xF5);
    const Exchange reply = io.Transact(200);
    EXPECT_EQ(reply.result.Code(), 0);
    EXPECT_EQ(io.ReplyLength(), 3);
    EXPECT_EQ(Bytes(reply.payload.begin(), reply.payload.end()), (Bytes{10, 20, 30}))
        << "exactly the payload this reply carried";
    EXPECT_EQ(io.ReplyData()[2], 30);
    EXPECT_EQ(io.ReplySequence(), 1);
}

TEST_F(ComIoFixture, OversizedReplyIsRefusedWithoutStoringPastTheBuffer) {
    ASSERT_FALSE(io.OpenPort(4681728));
    // Announces 269 bytes and supplies them all, checksum included.
    const Bytes big = MakeFrame(1, 0, Bytes(269, 0x77));
    port.respond = [&](const Bytes&) { return big; };
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), link_result::kCorrupted);
    EXPECT_TRUE(io.ReplyData().empty()) << "no payload byte was taken";

    // 268 is the most a reply may carry.
    const Bytes full = MakeFrame(2, 0, Bytes(268, 0x66));
    port.respond = [&](const Bytes&) { return full; };
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), 0);
    EXPECT_EQ(io.ReplyData().back(), 0x66);
}

TEST_F(ComIoFixture, StaleBytesNeverCountAsTheReply) {
    ASSERT_FALSE(io.OpenPort(4681728));
    // It carries sequence 1, just what the coming request will use, so only the purge before
    // sending keeps it from being accepted.
    port.Queue(MakeFrame(1, 0x00));  // arrived before the request was sent
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), link_result::kNoAnswer);

    // A wrong-sequence reply leaves the rest unread; it must not leak into the next exchange.
    port.respond = [](const Bytes& req) {
        // The request has sequence 2, so this sends a frame numbered 3 with a good frame numbered
        // 2 behind it. Reading stops at the wrong number. Were the rest kept, the next exchange
        // would start on a length byte instead of 0x1B and miss the 0xC0 it expects.
        Bytes r = MakeFrame(static_cast<std::uint8_t>(req[1] + 1), 0);
        const Bytes ok = MakeFrame(req[1], 0);
        r.insert(r.end(), ok.begin(), ok.end());
        return r;
    };
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), link_result::kWrongSequence);
    port.respond = [](const Bytes& req) { return MakeFrame(req[1], 0xC0); };
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), 0xC0);
}

TEST_F(ComIoFixture, SequenceWrapsAndRunsOn) {
    ASSERT_FALSE(io.OpenPort(4681728));
    port.respond = [](const Bytes& req) { return MakeFrame(req[1], 0); };
    for (int k = 1; k <= 255; ++k) {
        io.BeginRequest(0xF2);
        ASSERT_EQ(io.Transact(200).result.Code(), 0) << k;
    }
    EXPECT_EQ(io.TxSequence(), 255);
    // This is the 256th exchange, where the one-byte counter goes from 255 to 0.
    io.BeginRequest(0xF2);
    EXPECT_EQ(io.Transact(200).result.Code(), 0);
    EXPECT_EQ(port.written.back()[1], 0) << "sequence 0 follows 255 and its reply is accepted";
    io.ClosePort();
    ASSERT_FALSE(io.OpenPort(9600));
    io.BeginRequest(0xF2);
    io.Transact(200);
    EXPECT_EQ(port.written.back()[1], 1) << "reopening does not reset the sequence";
}

TEST_F(ComIoFixture, OpenCloseFollowTheLampAndTheNameSource) {
    ASSERT_FALSE(io.OpenPort(4681728));
    name = "COM12";
    ASSERT_FALSE(io.OpenPort(9600));
    io.ClosePort();
    io.ClosePort();
    EXPECT_EQ(lamp.events, "+-+-") << "reopening closes first; a second close does nothing";
    ASSERT_EQ(port.opens.size(), 2u);
    EXPECT_EQ(port.opens[0], std::make_pair(std::string("COM7"), 4681728));
    EXPECT_EQ(port.opens[1], std::make_pair(std::string("COM12"), 9600));

    port.failOpenWith = Failed(Text(LinkText::kOpen), 2);
    const PortStatus failed = io.OpenPort(4681728);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->FirstLine(), "Unable to open com port (Error: 2)");
    EXPECT_EQ(lamp.events, "+-+-") << "a failed open leaves the lamp off";
    EXPECT_FALSE(io.IsOpen());
}

TEST(ComIo, PortFailuresEndTheExchangeWithTheirOwnText) {
    FakePort port;
    TComIo io(port);
    io.BeginRequest(0xF2);
    const Exchange closed = io.Transact(200);
    ASSERT_EQ(closed.result.kind(), LinkResult::Kind::kPort) << "transact on a closed port fails";
    EXPECT_EQ(closed.result.port().FirstLine(), "Port Not Open");
    ASSERT_FALSE(io.OpenPort(4681728));
    // A failing read must surface as a port fault with the system's code, not as a missing or
    // corrupted reply.
    port.failReadWith = Failed(Text(LinkText::kRead), 5, PortFault::kGone);
    const Exchange cut = io.Transact(200);
    ASSERT_EQ(cut.result.kind(), LinkResult::Kind::kPort);
    EXPECT_EQ(cut.result.port().FirstLine(), "ReadFile function failed (Error: 5)");
    EXPECT_TRUE(cut.payload.empty());
}

// A device that sends the first byte of its reply at once and each further
// one after the link has waited `gapMs` for it, in however many reads.
class TricklingPort : public FakePort {
public:
    explicit TricklingPort(int gapMs) : gapMs_(gapMs) {}
    PortStatus Write(std::span<const std::uint8_t> bytes) override {
        dueMs_ = 0;
        return FakePort::Write(bytes);
    }
    ByteRead ReadByte(int timeoutMs) override {
        waits.push_back(timeoutMs);
        if (incoming.empty() || dueMs_ > timeoutMs) {
            if (!incoming.empty()) dueMs_ -= timeoutMs;
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(timeoutMs, 0)));
            return {-1, std::nullopt};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(dueMs_));
        dueMs_ = gapMs_;
        const int b = incoming.front();
        incoming.pop_front();
        return {b, std::nullopt};
    }

private:
    int gapMs_;
    int dueMs_ = 0;
};

struct TrickleCase {
    const char* name;
    std::size_t payload;  // bytes; the reply is 7 more
    int gapMs;
    bool stopChecks;  // an owner who may ask to stop, as the flasher is
    int expected;
    std::size_t unread;
};

// Each byte after the first has 200 ms from the one before, with no deadline
// for the reply as a whole; the owner's stop is still asked within those waits.
const TrickleCase kTrickles[] = {
    {"identify_150ms_a_byte_stops_checked", 0, 150, true, 0, 0},
    {"cpu_id_190ms_a_byte", 10, 190, false, 0, 0},
    {"gap_of_210ms", 10, 210, false, link_result::kCorrupted, 16},
    {"gap_of_210ms_stops_checked", 0, 210, true, link_result::kCorrupted, 6},
};

void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }

class TrickleTest : public ::testing::TestWithParam<TrickleCase> {};

TEST_P(TrickleTest, EveryByteWaitsFromTheOneBefore) {
    const TrickleCase& c = GetParam();
    TricklingPort port(c.gapMs);
    TComIo io(port);
    ASSERT_FALSE(io.OpenPort(4681728));
    int asked = 0;
    if (c.stopChecks) io.SetStopRequest([&] { return ++asked < 0; });
    port.respond = [&](const Bytes& req) { return MakeFrame(req[1], 0, Bytes(c.payload, 0x42)); };
    io.BeginRequest(0xF5);
    EXPECT_EQ(io.Transact(200).result.Code(), c.expected);
    EXPECT_EQ(port.incoming.size(), c.unread);
    if (c.stopChecks) {
        // The first byte comes at once: every question was asked while
        // waiting for a later one.
        EXPECT_GT(asked, 0);
        for (int ms : port.waits) EXPECT_LE(ms, timing::Ms(timing::kStopCheck));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, TrickleTest, ::testing::ValuesIn(kTrickles),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ComIo, AStopEndsTheWaitForAReply) {
    FakePort port;
    TComIo io(port);
    ASSERT_FALSE(io.OpenPort(4681728));
    int asked = 0;
    io.SetStopRequest([&] { return ++asked >= 1; });
    io.BeginRequest(0xF2);
    const Exchange e = io.Transact(200);
    EXPECT_EQ(e.result.kind(), LinkResult::Kind::kStopped);
    EXPECT_EQ(e.result.Code(), 0);
    ASSERT_FALSE(port.waits.empty());
    EXPECT_LE(port.waits.front(), timing::Ms(timing::kStopCheck))
        << "the wait is cut into short steps";
    EXPECT_EQ(asked, 1);
}

// Once a stop is asked for, a reply that keeps coming has the grace and no
// more: a device that trickles cannot hold a stop byte by byte.
TEST(ComIo, AStopGivesTheReplyUnderWayAGraceAndNoMore) {
    TricklingPort port(150);
    TComIo io(port);
    ASSERT_FALSE(io.OpenPort(4681728));
    port.respond = [](const Bytes& req) { return MakeFrame(req[1], 0, Bytes(10, 0x42)); };
    io.SetStopRequest([] { return true; });
    io.BeginRequest(0xF5);
    EXPECT_EQ(io.Transact(200).result.kind(), LinkResult::Kind::kStopped);
    // The first byte is there at once; the stop is asked while the second is
    // awaited, which comes within the grace; the third would come after it.
    EXPECT_EQ(port.incoming.size(), 17u - 2u) << "bytes after the grace were waited for";
}

// Codes without a text of their own come out as two upper-case hexadecimal digits, so 171 gives
// "AB" and 5 gives "05". That includes 0, and 0xC5, the first code after the named device errors.
TEST(ErrorText, GivesTheTextOfEveryResult) {
    const std::pair<int, const char*> cases[] = {
        {-1, "RECEIVE DATA CORRUPTED"},
        {-2, "NO ANSWER"},
        {-3, "WRONG SEQUENCE"},
        {-4, "WRONG CHECKSUM"},
        {0xC0, "UNKNOWN COMMAND"},
        {0xC1, "UNKNOWN FUNCTION"},
        {0xC2, "WRONG PARAMETER COUNT"},
        {0xC3, "CRYPT ERROR"},
        {0xC4, "VALUE/RANGE ERROR"},
        {0x0A, "0A"},
        {0xFF, "FF"},
        {5, "05"},
        {171, "AB"},
        {0xC5, "C5"},
        {0, "00"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(ErrorText(code), text) << code;
}

// A system code of 0 means there is none, and the bracketed part is left out.
TEST(PortErrorText, AppendsTheSystemCodeWhenThereIsOne) {
    EXPECT_EQ(PortErrorText(Text(LinkText::kOpen), 2), "Unable to open com port (Error: 2)");
    EXPECT_EQ(PortErrorText(Text(LinkText::kNotOpen), 0), "Port Not Open");
}

TEST(Crc16, MatchesPublishedCheckValues) {
    const Bytes check = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(Crc16(check, 0xA001), 0xBB3D);  // reflected 0x8005, zero start, no final XOR
    EXPECT_EQ(Crc16(check, 0x8408), 0x2189);  // reflected 0x1021, zero start, no final XOR
    EXPECT_EQ(Crc16({}, 0xA001), 0);
    // Compiles only while Crc16 can be evaluated at compile time. With a zero start and no bytes
    // the result is 0 for any polynomial.
    static_assert(Crc16(std::span<const std::uint8_t>{}, 0x1234) == 0);
}

}  // namespace
}  // namespace brennix
