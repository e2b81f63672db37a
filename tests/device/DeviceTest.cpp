// The device model as the updater meets it: bytes in, replies out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "brennix/link/Commands.h"
#include "brennix/link/Crc16.h"
#include "brennix/sim/Device.h"

namespace brennix::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kBase = frame::kFlashBase;
// Four erase blocks, 4096 bytes with the 1024-byte blocks the tests count on: a first, a last and
// neighbours between them.
constexpr std::uint32_t kSmallFlash = 4 * frame::kEraseBlockSize;

// The low byte goes first, as the frames carry numbers: Le(0x1234, 2) gives 34 12. `count` may be
// 4 at most, since a 32-bit value must not be shifted by 32.
Bytes Le(std::uint32_t value, int count) {
    Bytes out;
    for (int k = 0; k < count; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return out;
}

// Four bytes of address, two of access word, then the data: 6 bytes for an erase, 6 + 256 = 262
// for a page write.
Bytes AddressPayload(std::uint32_t address, std::uint16_t access, const Bytes& data = {}) {
    Bytes out = Le(address, 4);
    const Bytes word = Le(access, 2);
    out.insert(out.end(), word.begin(), word.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Page(1) runs 1, 8, 15 and on, modulo 256. Two different seeds give pages that differ in every
// byte, so a partly written page cannot pass for either.
Bytes Page(std::uint8_t seed) {
    Bytes page(frame::kPageSize);
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = static_cast<std::uint8_t>(seed + 7 * k);
    return page;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Everything the device sends at once in answer to `bytes`.
Bytes Ask(Device& device, const Bytes& bytes) {
    // For undisturbed replies: a delayed action or a vanish fails the test. Where those are
    // expected the tests call Feed directly.
    Bytes out;
    for (const Action& action : device.Feed(bytes)) {
        EXPECT_EQ(action.delayMs, 0);
        EXPECT_FALSE(action.vanish);
        out.insert(out.end(), action.bytes.begin(), action.bytes.end());
    }
    return out;
}

std::vector<std::string> Lines(const std::vector<Event>& events) {
    std::vector<std::string> lines;
    for (const Event& e : events) lines.push_back(FormatEvent(e));
    return lines;
}

DeviceOptions SmallDevice(std::vector<FaultSpec> faults = {}) {
    DeviceOptions options;
    options.cpuId = {0x78, 0x56, 0x34, 0x12};
    options.flashSize = kSmallFlash;
    options.faults = std::move(faults);
    return options;
}

FaultSpec Fault(const char* text) {
    std::string error;
    const auto fault = ParseFault(text, &error);
    // A text that does not parse fails the test, and a default fault is returned so that the
    // caller does not reach into an empty optional.
    EXPECT_TRUE(fault) << text << ": " << error;
    return fault.value_or(FaultSpec{});
}

// A device and a request counter; replies are checked for framing on the way.
class DeviceTest : public ::testing::Test {
protected:
    // The reply's status; its framing, sequence and empty payload are checked.
    std::uint8_t Status(std::uint8_t command, const Bytes& payload) {
        ++sequence;
        const Bytes reply = Ask(device, frame::Encode(sequence, command, payload));
        // Byte 4 of a reply is its status. A frame built anew from that status, with the same
        // sequence and no payload, must equal the reply, which checks the other bytes at once.
        // 0xFF is returned when the reply is too short to have a status.
        EXPECT_EQ(reply, frame::Encode(sequence, reply.size() > 4 ? reply[4] : 0, {}));
        return reply.size() > 4 ? reply[4] : 0xFF;
    }
    // Sends the device's own access word, as Write does, so a refusal is due to the address or to
    // the state of the flash.
    std::uint8_t Erase(std::uint32_t address) {
        return Status(CodeOf(Command::kErase), AddressPayload(address, device.AccessWord()));
    }
    std::uint8_t Write(std::uint32_t address, const Bytes& page) {
        return Status(CodeOf(Command::kWrite), AddressPayload(address, device.AccessWord(), page));
    }
    Bytes FlashAt(std::uint32_t address, std::size_t count) const {
        // The flash vector starts at kBase, so that is taken off first. The range has to lie
        // inside the flash; it is not checked here.
        const auto begin = device.Flash().begin() + (address - kBase);
        return {begin, begin + static_cast<std::ptrdiff_t>(count)};
    }

    Device device{SmallDevice()};
    std::uint8_t sequence = 0;
};

TEST(DeviceFrames, AnswersTheExampleRequests) {
    DeviceOptions options;
    options.cpuId = {0xD4, 0xC3, 0xB2, 0xA1};
    Device device(options);

    // A frame is 1B, sequence, length low and high, command or status, 0E, payload, checksum. The
    // checksum is the XOR of the bytes before it: 1B ^ 01 ^ 00 ^ 00 ^ F2 ^ 0E = E6.
    const Bytes identify{0x1B, 0x01, 0x00, 0x00, 0xF2, 0x0E, 0xE6};
    EXPECT_EQ(frame::Encode(1, CodeOf(Command::kIdentify), {}), identify);
    EXPECT_EQ(Ask(device, identify), (Bytes{0x1B, 0x01, 0x00, 0x00, 0x00, 0x0E, 0x14}));

    const Bytes cpuId{0x1B, 0x02, 0x01, 0x00, 0xF5, 0x0E, 0x3A, 0xD9};
    EXPECT_EQ(frame::Encode(2, CodeOf(Command::kCpuId), Bytes{0x3A}), cpuId);
    const Bytes reply = Ask(device, cpuId);
    // 6 bytes up to the marker, 10 of payload (length 0A 00) and the checksum make 17. The CPU id
    // is the last four payload bytes, at 12 to 15.
    ASSERT_EQ(reply.size(), 17u);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 6), (Bytes{0x1B, 0x02, 0x0A, 0x00, 0x00, 0x0E}));
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.begin() + 16), (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
    EXPECT_EQ(frame::Checksum(reply.data(), reply.size()), 0) << "XOR over a valid frame is 0";
}

TEST(DeviceFrames, DefaultCpuIdIsSentAsItAlwaysWas) {
    Device device{DeviceOptions{}};
    const Bytes reply = Ask(device, frame::Encode(1, CodeOf(Command::kCpuId), Bytes{0x3A}));
    ASSERT_EQ(reply.size(), 17u);
    EXPECT_EQ(Bytes(reply.begin() + 12, reply.begin() + 16), (Bytes{0x53, 0x1C, 0x8A, 0x2F}));
}

TEST(DeviceAccess, AccessWordIsTheCrcOfTheCpuIdBytesAsSent) {
    for (const CpuIdBytes& cpuId : {CpuIdBytes{0x78, 0x56, 0x34, 0x12},
                                    CpuIdBytes{0xD4, 0xC3, 0xB2, 0xA1}, CpuIdBytes{1, 0, 0, 0}}) {
        SCOPED_TRACE(::testing::PrintToString(cpuId));
        DeviceOptions options = SmallDevice();
        options.cpuId = cpuId;
        Device device(options);
        const Bytes reply = Ask(device, frame::Encode(1, CodeOf(Command::kCpuId), Bytes{0x3A}));
        ASSERT_EQ(reply.size(), 17u);
        // Skips the 6 bytes before the payload and the 6 payload bytes before the CPU id. The CRC
        // runs over the bytes in the order they were sent; turning them into a number and back in
        // another byte order would give another word.
        const std::uint16_t word = Crc16(std::span(reply).subspan(6 + 6, 4));
        EXPECT_EQ(device.AccessWord(), word);
        // The word worked out here, not the one the device reports, has to open the erase.
        EXPECT_EQ(
            Ask(device, frame::Encode(2, CodeOf(Command::kErase), AddressPayload(kBase, word))),
            frame::Encode(2, 0, {}));
    }
}

TEST(DeviceAccess, AnotherDevicesWordIsRefused) {
    DeviceOptions other = SmallDevice();
    other.cpuId = {0x79, 0x56, 0x34, 0x12};
    const std::uint16_t otherWord = Device(other).AccessWord();
    Device device(SmallDevice());
    // The two ids differ in one bit. If their words were equal, the refusal below would prove
    // nothing.
    ASSERT_NE(device.AccessWord(), otherWord);
    EXPECT_EQ(
        Ask(device, frame::Encode(1, CodeOf(Command::kErase), AddressPayload(kBase, otherWord))),
        frame::Encode(1, frame::kStatusCrypt, {}));
}

struct Refusal {
    const char* name;
    std::uint8_t command;
    std::function<Bytes(std::uint16_t word)> payload;
    std::uint8_t status;
};

TEST_F(DeviceTest, RefusesBadRequestsWithoutTouchingTheFlash) {
    const Bytes page = Page(1);
    // The rows run in turn on one device that nothing has erased yet, which the last row needs.
    // The wrong words differ from the right one in a single bit, of the high byte for the erase (w
    // ^ 0x0100) and of the low byte for the write (w ^ 1), so comparing half the word would not
    // do.
    const std::vector<Refusal> refusals{
        {"unknown command", 0x42, [](auto) { return Bytes{}; }, frame::kStatusUnknownCommand},
        {"unknown command with payload", 0xF3,
         [](auto) {
             return Bytes{1, 2};
         },
         frame::kStatusUnknownCommand},
        {"cpu-id function", CodeOf(Command::kCpuId), [](auto) { return Bytes{0x3B}; },
         frame::kStatusUnknownFunction},
        {"cpu-id without function", CodeOf(Command::kCpuId), [](auto) { return Bytes{}; },
         frame::kStatusParameterCount},
        {"cpu-id with two bytes", CodeOf(Command::kCpuId),
         [](auto) {
             return Bytes{0x3A, 0};
         },
         frame::kStatusParameterCount},
        {"identify with payload", CodeOf(Command::kIdentify), [](auto) { return Bytes{0}; },
         frame::kStatusParameterCount},
        {"erase short", CodeOf(Command::kErase),
         [](std::uint16_t w) {
             Bytes payload = AddressPayload(kBase, w);
             payload.pop_back();
             return payload;
         },
         frame::kStatusParameterCount},
        {"erase with data", CodeOf(Command::kErase),
         [](std::uint16_t w) { return AddressPayload(kBase, w, {0}); },
         frame::kStatusParameterCount},
        {"write one byte short", CodeOf(Command::kWrite),
         [&](std::uint16_t w) {
             return AddressPayload(kBase, w, Bytes(page.begin(), page.end() - 1));
         },
         frame::kStatusParameterCount},
        {"erase wrong word", CodeOf(Command::kErase),
         [](std::uint16_t w) { return AddressPayload(kBase, w ^ 0x0100); }, frame::kStatusCrypt},
        {"write wrong word", CodeOf(Command::kWrite),
         [&](std::uint16_t w) { return AddressPayload(kBase, w ^ 1, page); }, frame::kStatusCrypt},
        {"erase below flash", CodeOf(Command::kErase),
         [](std::uint16_t w) { return AddressPayload(kBase - 1024, w); }, frame::kStatusRange},
        {"erase past flash", CodeOf(Command::kErase),
         [](std::uint16_t w) { return AddressPayload(kBase + kSmallFlash, w); },
         frame::kStatusRange},
        {"erase misaligned", CodeOf(Command::kErase),
         [](std::uint16_t w) { return AddressPayload(kBase + 256, w); }, frame::kStatusRange},
        {"erase at address 0", CodeOf(Command::kErase),
         [](std::uint16_t w) { return AddressPayload(0, w); }, frame::kStatusRange},
        {"write past flash", CodeOf(Command::kWrite),
         [&](std::uint16_t w) { return AddressPayload(kBase + kSmallFlash, w, page); },
         frame::kStatusRange},
        {"write never erased", CodeOf(Command::kWrite),
         [&](std::uint16_t w) { return AddressPayload(kBase, w, page); }, frame::kStatusRange},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(Status(r.command, r.payload(device.AccessWord())), r.status);
    }
    // Misaligned writes are refused even inside an erased block.
    ASSERT_EQ(Erase(kBase), 0);
    EXPECT_EQ(Write(kBase + 128, page), frame::kStatusRange);

    // The blocks that were not erased read 0xFF as well, and yet they refuse a write. Whether a
    // page may be written is therefore remembered apart from its bytes.
    EXPECT_TRUE(std::all_of(device.Flash().begin(), device.Flash().end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(device.Dump().empty());
}

TEST_F(DeviceTest, APageTakesOneWriteBetweenErases) {
    const Bytes first = Page(1);
    const Bytes second = Page(2);
    EXPECT_EQ(Write(kBase, first), frame::kStatusRange);
    ASSERT_EQ(Erase(kBase), 0);
    ASSERT_EQ(Write(kBase, first), 0);
    EXPECT_EQ(FlashAt(kBase, 256), first);
    // The page holds `first` now. The second write is refused whole, not merged into the bytes
    // that are there.
    EXPECT_EQ(Write(kBase, second), frame::kStatusRange);
    EXPECT_EQ(FlashAt(kBase, 256), first);

    ASSERT_EQ(Erase(kBase), 0);
    EXPECT_EQ(FlashAt(kBase, 256), Bytes(256, 0xFF));
    // The erase takes the page out of the dump, which is empty again.
    EXPECT_TRUE(device.Dump().empty());
    ASSERT_EQ(Write(kBase, second), 0);
    EXPECT_EQ(FlashAt(kBase, 256), second);
}

TEST_F(DeviceTest, EraseCoversExactlyItsBlock) {
    ASSERT_EQ(Erase(kBase + 1024), 0);
    // The block erased is 1024 to 2047. The pages next to it on either side, at 768 and at 2048,
    // were not erased and refuse a write.
    EXPECT_EQ(Write(kBase + 768, Page(1)), frame::kStatusRange);
    EXPECT_EQ(Write(kBase + 2048, Page(1)), frame::kStatusRange);
    for (std::uint32_t offset = 1024; offset < 2048; offset += 256) {
        EXPECT_EQ(Write(kBase + offset, Page(static_cast<std::uint8_t>(offset >> 8))), 0) << offset;
    }

    ASSERT_EQ(Erase(kBase), 0);
    ASSERT_EQ(Write(kBase, Page(9)), 0);
    // Erasing the second block must leave page 0 in the first as it is, and the dump shrinks from
    // 2048 bytes to that one page.
    ASSERT_EQ(Erase(kBase + 1024), 0);
    EXPECT_EQ(FlashAt(kBase, 256), Page(9));
    EXPECT_EQ(FlashAt(kBase + 1024, 1024), Bytes(1024, 0xFF));
    EXPECT_EQ(device.Dump(), Page(9));
}

TEST_F(DeviceTest, DumpRunsFromTheBaseToTheHighestProgrammedPage) {
    ASSERT_EQ(Erase(kBase + 2048), 0);
    ASSERT_EQ(Write(kBase + 2304, Page(3)), 0);
    // The written page starts at 2304, so 2304 bytes of 0xFF come before it and the dump is 2560
    // bytes long, the blocks not yet erased included.
    Bytes expected = Cat(Bytes(2304, 0xFF), Page(3));
    EXPECT_EQ(device.Dump(), expected);

    ASSERT_EQ(Erase(kBase), 0);
    ASSERT_EQ(Write(kBase, Page(4)), 0);
    // The temporary page lives until the statement ends, long enough for the copy. The gap between
    // the two pages stays 0xFF.
    std::copy_n(Page(4).begin(), 256, expected.begin());
    EXPECT_EQ(device.Dump(), expected);

    // The last block is as usable as the first.
    ASSERT_EQ(Erase(kBase + kSmallFlash - 1024), 0);
    // The last page ends where the flash ends, so the dump is the whole flash, 4096 bytes.
    ASSERT_EQ(Write(kBase + kSmallFlash - 256, Page(5)), 0);
    EXPECT_EQ(device.Dump().size(), kSmallFlash);
    EXPECT_EQ(device.Dump(), device.Flash());
}

TEST(DeviceSpeed, OnlyListensAtTheUpdateSpeed) {
    Device device(SmallDevice());
    const Bytes identify = frame::Encode(1, CodeOf(Command::kIdentify), {});
    device.SetLineSpeed(frame::kIdleBaud);
    device.SetLineSpeed(frame::kIdleBaud);
    // Bytes at another speed are logged as ignored and dropped, not kept: after the change of
    // speed Ask gets one reply, not two. Setting the same speed twice makes one event.
    EXPECT_TRUE(device.Feed(identify).empty());
    EXPECT_EQ(Lines(device.TakeEvents()),
              (std::vector<std::string>{"speed 9600", "ignored 9600 1B 01 00 00 F2 0E E6"}));

    device.SetLineSpeed(frame::kUpdateBaud);
    EXPECT_EQ(Ask(device, identify), frame::Encode(1, 0, {}));
}

TEST(DeviceSpeed, TestingAidAnswersAtAnySpeed) {
    DeviceOptions options = SmallDevice();
    options.anySpeed = true;
    Device device(options);
    const Bytes identify = frame::Encode(1, CodeOf(Command::kIdentify), {});
    for (std::int32_t baud : {frame::kIdleBaud, 115200, frame::kUpdateBaud}) {
        SCOPED_TRACE(baud);
        device.SetLineSpeed(baud);
        EXPECT_EQ(Ask(device, identify), frame::Encode(1, 0, {}));
    }
    for (const std::string& line : Lines(device.TakeEvents())) {
        EXPECT_FALSE(line.starts_with("ignored")) << line;
    }
}

TEST(DeviceLog, RecordsASessionLineByLine) {
    // F2#2 means the second identify the device takes up. The one sent at 9600 is ignored and not
    // counted, so the third one sent gets the fault.
    Device device(SmallDevice({Fault("F2#2:badsum")}));
    device.SetLineSpeed(9600);
    device.Feed(frame::Encode(1, CodeOf(Command::kIdentify), {}));
    device.SetLineSpeed(4681728);
    device.Feed(Cat({0x00}, frame::Encode(1, CodeOf(Command::kIdentify), {})));
    device.Feed(frame::Encode(2, CodeOf(Command::kIdentify), {}));
    // The right checksum of the last reply is 1B ^ 02 ^ 0E = 17; the fault sends E8, the same byte
    // with its bits turned. The stray 00 is logged on its own, and the fault comes before the
    // reply it spoils.
    EXPECT_EQ(Lines(device.TakeEvents()), (std::vector<std::string>{
                                              "speed 9600",
                                              "ignored 9600 1B 01 00 00 F2 0E E6",
                                              "speed 4681728",
                                              "bad 00",
                                              "rx 1B 01 00 00 F2 0E E6",
                                              "tx 1B 01 00 00 00 0E 14",
                                              "rx 1B 02 00 00 F2 0E E5",
                                              "fault F2#2:badsum",
                                              "tx 1B 02 00 00 00 0E E8",
                                          }));
    EXPECT_TRUE(device.TakeEvents().empty());
    EXPECT_EQ(FormatEvent({Event::Kind::kEnd, {}, 9600, {}}), "end speed 9600");
}

TEST(DeviceParser, FindsTheNextRequestAfterNoise) {
    const Bytes request = frame::Encode(3, CodeOf(Command::kIdentify), {});
    const Bytes reply = frame::Encode(3, 0, {});
    Bytes badSum = frame::Encode(9, CodeOf(Command::kIdentify), {});
    badSum.back() ^= 1;
    // Some noise shows itself only with the bytes that follow. After a lone 1B the request is
    // first read as sequence 1B, length 3, command 00, and F2 stands where the marker 0E should
    // be; the parser then has to go back and start at the request's own 1B. In "too long" the
    // length is 0x010C = 268, over the limit.
    const std::vector<std::pair<const char*, Bytes>> noises{
        {"junk", {0x00, 0xFF, 0x0E, 0xE6}},
        {"lone start byte", {0x1B}},
        {"start bytes with impossible lengths", {0x1B, 0x1B, 0x55, 0x1B, 0x02}},
        {"wrong marker", {0x1B, 0x07, 0x01, 0x00, 0xF5, 0x0F, 0x3A}},
        {"too long", {0x1B, 0x07, 0x0C, 0x01}},
        {"wrong checksum", badSum},
    };
    for (const auto& [name, noise] : noises) {
        SCOPED_TRACE(name);
        Device device(SmallDevice());
        EXPECT_EQ(Ask(device, Cat(noise, request)), reply);
        // The noise comes back as one kBad event with its bytes complete, even where the parser
        // had to start over inside it.
        EXPECT_EQ(device.TakeEvents(), (std::vector<Event>{{Event::Kind::kBad, noise, 0, {}},
                                                           {Event::Kind::kRx, request, 0, {}},
                                                           {Event::Kind::kTx, reply, 0, {}}}));

        // Byte by byte, as a slow line delivers it.
        Device slow(SmallDevice());
        const Bytes all = Cat(noise, request);
        Bytes answered;
        for (std::size_t k = 0; k < all.size(); ++k) {
            // The reply must come with the last byte and not before, though the parser sees the
            // frame one byte at a time.
            const Bytes got = Ask(slow, {all[k]});
            if (k + 1 < all.size()) {
                EXPECT_TRUE(got.empty()) << "answered early at byte " << k;
            }
            answered.insert(answered.end(), got.begin(), got.end());
        }
        EXPECT_EQ(answered, reply);
    }
}

TEST(DeviceParser, ForgetsAnAbandonedPartialRequest) {
    Device device(SmallDevice());
    // The access word 0 does not matter, as the frame is cut off after 20 of its 269 bytes (6 +
    // 262 + 1).
    const Bytes write =
        frame::Encode(1, CodeOf(Command::kWrite), AddressPayload(kBase, 0, Page(1)));
    const Bytes part(write.begin(), write.begin() + 20);
    const Bytes identify = frame::Encode(2, CodeOf(Command::kIdentify), {});
    EXPECT_TRUE(Ask(device, part).empty());
    EXPECT_TRUE(device.MidFrame());
    device.TakeEvents();

    // Without this the parser would take the next request as more of the page it is waiting for.
    device.DropPartialFrame();
    EXPECT_FALSE(device.MidFrame());
    EXPECT_EQ(device.TakeEvents(), (std::vector<Event>{{Event::Kind::kBad, part, 0, {}}}));
    EXPECT_EQ(Ask(device, identify), frame::Encode(2, 0, {}));
}

TEST(DeviceParser, AnswersBackToBackRequestsInOrder) {
    Device device(SmallDevice());
    // The sequences FF and 00 lie on either side of the wrap; each reply must carry that of its
    // own request.
    const Bytes both =
        Cat(frame::Encode(0xFF, CodeOf(Command::kIdentify), {}), frame::Encode(0, 0x42, {}));
    EXPECT_EQ(Ask(device, both),
              Cat(frame::Encode(0xFF, 0, {}), frame::Encode(0, frame::kStatusUnknownCommand, {})));
}

TEST(DeviceParser, LongestRequestIsFramedAndOneMoreIsNot) {
    Device device(SmallDevice());
    // The length is allowed for a frame but wrong for a write, so the answer is a status and not
    // silence: framing is judged before the command.
    const Bytes longest =
        frame::Encode(1, CodeOf(Command::kWrite), Bytes(frame::kMaxRequestPayload, 0));
    EXPECT_EQ(Ask(device, longest), frame::Encode(1, frame::kStatusParameterCount, {}));

    const Bytes tooLong =
        frame::Encode(2, CodeOf(Command::kWrite), Bytes(frame::kMaxRequestPayload + 1, 0));
    EXPECT_TRUE(Ask(device, tooLong).empty());
    // Whatever the parser made of the rest, it must be ready for the next request.
    EXPECT_EQ(Ask(device, frame::Encode(3, CodeOf(Command::kIdentify), {})),
              frame::Encode(3, 0, {}));
}

// What a fault does to the reply of the first CPU-id request.
struct FaultCase {
    const char* text;
    std::function<void(const Bytes& normal, const std::vector<Action>& got)> check;
};

Bytes OnlyBytes(const std::vector<Action>& got) {
    EXPECT_EQ(got.size(), 1u);
    // The check above does not stop the test, so this return keeps got[0] from being read when
    // there is none.
    if (got.size() != 1) return {};
    EXPECT_FALSE(got[0].vanish);
    EXPECT_EQ(got[0].delayMs, 0);
    return got[0].bytes;
}

TEST(DeviceFaults, EachKindSpoilsTheReplyItsWay) {
    // A cut names the first field that is not sent. Of the 17 bytes, cut=seq leaves the start
    // byte, cut=payload the 6 bytes before the payload and cut=checksum 16.
    const auto prefix = [](std::size_t n) {
        return [n](const Bytes& normal, const std::vector<Action>& got) {
            EXPECT_EQ(OnlyBytes(got), Bytes(normal.begin(), normal.begin() + static_cast<long>(n)));
        };
    };
    const std::vector<FaultCase> cases{
        {"F5#1:status=0xC7",
         [](const Bytes&, const std::vector<Action>& got) {
             // The payload is dropped and the checksum is worked out for the new status: 1B ^ 41 ^
             // C7 ^ 0E = 93.
             EXPECT_EQ(OnlyBytes(got), (Bytes{0x1B, 0x41, 0x00, 0x00, 0xC7, 0x0E, 0x93}));
         }},
        {"F5#1:noreply",
         [](const Bytes&, const std::vector<Action>& got) { EXPECT_TRUE(got.empty()); }},
        {"F5#1:badseq",
         [](const Bytes& normal, const std::vector<Action>& got) {
             Bytes expected = normal;
             // One more than the request's 0x41. The checksum is made anew, so the sequence is the
             // one thing wrong.
             expected[1] = 0x42;
             expected.back() = frame::Checksum(expected.data(), expected.size() - 1);
             EXPECT_EQ(OnlyBytes(got), expected);
         }},
        {"F5#1:badmarker",
         [](const Bytes& normal, const std::vector<Action>& got) {
             const Bytes bytes = OnlyBytes(got);
             ASSERT_EQ(bytes.size(), normal.size());
             EXPECT_NE(bytes[5], frame::kMarker);
             EXPECT_EQ(frame::Checksum(bytes.data(), bytes.size()), 0) << "only the marker is off";
             Bytes rest = bytes;
             rest[5] = normal[5];
             rest.back() = normal.back();
             EXPECT_EQ(rest, normal);
         }},
        {"F5#1:badsum",
         [](const Bytes& normal, const std::vector<Action>& got) {
             const Bytes bytes = OnlyBytes(got);
             ASSERT_EQ(bytes.size(), normal.size());
             EXPECT_NE(bytes.back(), normal.back());
             EXPECT_EQ(Bytes(bytes.begin(), bytes.end() - 1),
                       Bytes(normal.begin(), normal.end() - 1));
         }},
        {"F5#1:cut=seq", prefix(1)},
        {"F5#1:cut=len", prefix(2)},
        {"F5#1:cut=lenhi", prefix(3)},
        {"F5#1:cut=status", prefix(4)},
        {"F5#1:cut=marker", prefix(5)},
        {"F5#1:cut=payload", prefix(6)},
        {"F5#1:cut=checksum", prefix(16)},
        {"F5#1:delay=250",
         [](const Bytes& normal, const std::vector<Action>& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].bytes, normal);
             EXPECT_EQ(got[0].delayMs, 250);
             EXPECT_FALSE(got[0].vanish);
         }},
        {"F5#1:drip=40",
         [](const Bytes& normal, const std::vector<Action>& got) {
             ASSERT_EQ(got.size(), normal.size()) << "one action per byte";
             for (std::size_t k = 0; k < got.size(); ++k) {
                 SCOPED_TRACE(k);
                 EXPECT_EQ(got[k].bytes, Bytes{normal[k]});
                 // The delays grow from byte to byte: 40, 80 and so on up to 17 * 40 = 680.
                 EXPECT_EQ(got[k].delayMs, 40 * static_cast<int>(k + 1));
                 EXPECT_FALSE(got[k].vanish);
             }
         }},
        {"F5#1:vanish",
         [](const Bytes&, const std::vector<Action>& got) {
             ASSERT_EQ(got.size(), 1u);
             EXPECT_TRUE(got[0].vanish);
             EXPECT_TRUE(got[0].bytes.empty());
         }},
    };
    const Bytes request = frame::Encode(0x41, CodeOf(Command::kCpuId), Bytes{0x3A});
    Device reference(SmallDevice());
    const Bytes normal = Ask(reference, request);
    ASSERT_EQ(normal.size(), 17u);

    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.text);
        Device device(SmallDevice({Fault(c.text)}));
        // Feed and not Ask, which would fail on a delay or a vanish.
        const std::vector<Action> got = device.Feed(request);
        c.check(normal, got);
        const std::vector<Event> events = device.TakeEvents();
        EXPECT_NE(
            std::find(events.begin(), events.end(), Event{Event::Kind::kFault, {}, 0, c.text}),
            events.end());
        // A fault fires once; a vanished device stays silent.
        const Bytes again = Ask(device, request);
        if (std::string(c.text).ends_with("vanish")) {
            EXPECT_TRUE(again.empty());
        } else {
            EXPECT_EQ(again, normal);
        }
    }
}

TEST(DeviceFaults, CutBeforeThePayloadLeavesAPayloadDueEvenWhereThereIsNone) {
    Device device(SmallDevice({Fault("F2:cut=payload"), Fault("F2#2:cut=checksum")}));
    const Bytes identify = frame::Encode(5, CodeOf(Command::kIdentify), {});
    // The length says 1 although an identify reply has no payload, so a reader is left waiting for
    // a byte. Cut at the checksum, the length stays 0. A fault without a number fires on the first
    // request.
    EXPECT_EQ(Ask(device, identify), (Bytes{0x1B, 0x05, 0x01, 0x00, 0x00, 0x0E}));
    EXPECT_EQ(Ask(device, identify), (Bytes{0x1B, 0x05, 0x00, 0x00, 0x00, 0x0E}));
}

TEST(DeviceFaults, FireOnTheNthRequestOfTheirCommandAtTheUpdateSpeed) {
    // Each command has a count of its own, which starts here after the change of speed. CPU id 1
    // is answered, identify 1 gets sequence 3 for 2, CPU id 2 gets nothing, CPU id 3 and identify
    // 2 are normal.
    Device device(SmallDevice({Fault("F5#2:noreply"), Fault("F2#1:badseq")}));
    const Bytes cpuId = frame::Encode(1, CodeOf(Command::kCpuId), Bytes{0x3A});
    const Bytes identify = frame::Encode(2, CodeOf(Command::kIdentify), {});

    device.SetLineSpeed(frame::kIdleBaud);
    EXPECT_TRUE(device.Feed(cpuId).empty());
    EXPECT_TRUE(device.Feed(cpuId).empty());
    device.SetLineSpeed(frame::kUpdateBaud);

    EXPECT_FALSE(Ask(device, cpuId).empty()) << "ignored requests are not counted";
    EXPECT_EQ(Ask(device, identify), frame::Encode(3, 0, {})) << "sequence off by one";
    EXPECT_TRUE(Ask(device, cpuId).empty());
    EXPECT_FALSE(Ask(device, cpuId).empty());
    EXPECT_EQ(Ask(device, identify), frame::Encode(2, 0, {}));
}

TEST(DeviceFaults, SpoiltWritesLeaveTheFlashAloneButSlowOnesDoNot) {
    const std::vector<const char*> kinds{"status=0x01", "noreply",      "badseq",  "badmarker",
                                         "badsum",      "cut=checksum", "cut=seq", "vanish",
                                         "delay=10",    "drip=10"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string text = std::string("F9#1:") + kind;
        Device device(SmallDevice({Fault(text.c_str())}));
        const std::uint16_t word = device.AccessWord();
        ASSERT_EQ(
            Ask(device, frame::Encode(1, CodeOf(Command::kErase), AddressPayload(kBase, word))),
            frame::Encode(1, 0, {}));
        const Bytes write =
            frame::Encode(2, CodeOf(Command::kWrite), AddressPayload(kBase, word, Page(6)));
        device.Feed(write);

        // A late reply still follows a write that was done; with the other kinds the device leaves
        // the write undone as well as spoiling the reply.
        const bool slow =
            std::string(kind).starts_with("delay") || std::string(kind).starts_with("drip");
        EXPECT_EQ(device.Dump(), slow ? Page(6) : Bytes{});
        // A vanished device answers nothing more, so there is no retry to look at.
        if (std::string(kind) == "vanish") continue;
        // The updater's retry: refused only if the first write took effect.
        EXPECT_EQ(Ask(device, write), frame::Encode(2, slow ? frame::kStatusRange : 0, {}));
        EXPECT_EQ(device.Dump(), Page(6));
    }
}

TEST(DeviceFaults, SpoiltEraseLeavesTheFlashAlone) {
    Device device(SmallDevice({Fault("F8#2:status=0x00C3")}));
    const std::uint16_t word = device.AccessWord();
    const Bytes erase = frame::Encode(1, CodeOf(Command::kErase), AddressPayload(kBase, word));
    ASSERT_EQ(Ask(device, erase), frame::Encode(1, 0, {}));
    ASSERT_EQ(Ask(device,
                  frame::Encode(2, CodeOf(Command::kWrite), AddressPayload(kBase, word, Page(7)))),
              frame::Encode(2, 0, {}));
    // The access word is right, and still the second erase gets the fault's status 0x00C3, which
    // equals kStatusCrypt. The page that is still in the dump shows that the erase was not carried
    // out.
    EXPECT_EQ(Ask(device, erase), frame::Encode(1, frame::kStatusCrypt, {}));
    EXPECT_EQ(device.Dump(), Page(7));
}

TEST(DeviceOptionsCheck, RefusesFlashSizesAndFaultsItCannotHonour) {
    // In turn: no flash at all, not a multiple of the block size, whole pages but not whole blocks
    // (1280), and one block over the maximum.
    for (std::uint32_t size : {0u, 1000u, 1024u + 256u, kMaxFlashSize + 1024u}) {
        DeviceOptions options;
        options.flashSize = size;
        EXPECT_THROW(Device{options}, std::invalid_argument) << size;
    }
    DeviceOptions smallest;
    smallest.flashSize = 1024;
    EXPECT_EQ(Device(smallest).Flash().size(), 1024u);

    // 0xf8 and F8 are the same command, so both faults claim its second request and the device
    // cannot be made. Different numbers, as below, do not clash.
    EXPECT_THROW(Device(SmallDevice({Fault("F8#2:noreply"), Fault("0xf8#2:badsum")})),
                 std::invalid_argument);
    EXPECT_NO_THROW(Device(SmallDevice({Fault("F8#2:noreply"), Fault("F8#3:noreply")})));
}

}  // namespace
}  // namespace brennix::sim
