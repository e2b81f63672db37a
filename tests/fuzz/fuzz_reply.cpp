// The reply receiver fed arbitrary bytes through the in-memory port.
//
// Input: one byte of silent exchanges (they move the sequence counter, past
// the wrap from 255 to 0), then exchanges of
//   command, flags, [AddBytes count, bytes], [AddValue 4 bytes], reply size (2, LE), reply bytes
// flags: bits 0-1 AddValue width, 2 AddValue, 3 AddBytes, 4 AddBytes count + 256,
//        5/6/7 patch the reply's sequence / length / checksum to the right value,
//        so the fuzzer reaches well-formed frames without solving the XOR.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "FakePort.h"
#include "FuzzCheck.h"
#include "brennix/link/ComIo.h"

namespace {

using brennix::TComIo;
using brennix::test::FakePort;

// The protocol's limits, written out here so that the link is checked against
// them rather than against its own constants.
constexpr std::size_t kMaxRequest = 267;
constexpr std::size_t kMaxReply = 268;
constexpr std::uint8_t kStart = 0x1B;
constexpr std::uint8_t kMarker = 0x0E;
constexpr std::uint16_t kCanary = 0xA55A;
constexpr int kMaxExchanges = 16;

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool Done() const { return at >= size; }
    std::uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::vector<std::uint8_t> Take(std::size_t count) {
        count = std::min(count, size - at);
        std::vector<std::uint8_t> out(data + at, data + at + count);
        at += count;
        return out;
    }
};

class Recorder : public brennix::LinkObserver {
public:
    void FrameSent(std::span<const std::uint8_t> frame) override {
        sent.assign(frame.begin(), frame.end());
    }
    void FrameReceived(std::span<const std::uint8_t> bytes,
                       const brennix::LinkResult& result) override {
        received.assign(bytes.begin(), bytes.end());
        receivedResult = result.Code();
        ++receivedCount;
    }
    std::vector<std::uint8_t> sent;
    std::vector<std::uint8_t> received;
    int receivedResult = 0;
    int receivedCount = 0;
};

std::uint8_t Xor(const std::vector<std::uint8_t>& bytes, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t k = 0; k < count; ++k) x ^= bytes[k];
    return x;
}

// What the link must answer to `reply` after sending sequence `seq`. A missing
// marker or checksum byte counts as a wrong one; the marker is judged before
// the announced length.
std::vector<int> Acceptable(const std::vector<std::uint8_t>& reply, std::uint8_t seq) {
    const std::size_t n = reply.size();
    if (n == 0 || reply[0] != kStart) return {-2};
    if (n < 2) return {-1};
    if (reply[1] != seq) return {-3};
    if (n < 5) return {-1};
    const std::size_t length = reply[2] | (reply[3] << 8);
    const bool tooLong = length > kMaxReply;
    if (n < 6 || reply[5] != kMarker) return {-4};
    if (tooLong) return {-1};
    if (n < 6 + length) return {-1};
    if (n < 7 + length) return {-4};
    if (Xor(reply, 7 + length) != 0) return {-4};
    return {reply[4]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    FakePort port;
    Recorder recorder;
    TComIo link(port);
    link.SetObserver(&recorder);
    link.SetPortNameSource([] { return std::string("fuzz"); });
    FUZZ_CHECK(!link.OpenPort(4681728));
    // Sits right behind the reply buffer in the link; an overrun there is
    // invisible to AddressSanitizer but not to this check.
    link.SetAccessWord(kCanary);

    std::uint8_t seq = 0;
    const int silent = in.Byte();
    for (int k = 0; k < silent; ++k) {
        link.BeginRequest(0xF2);
        ++seq;
        FUZZ_CHECK(link.Transact(200).result.Code() == -2);
    }
    FUZZ_CHECK(link.TxSequence() == seq);

    for (int exchange = 0; exchange < kMaxExchanges && !in.Done(); ++exchange) {
        const std::uint8_t command = in.Byte();
        const std::uint8_t flags = in.Byte();

        link.BeginRequest(command);
        std::vector<std::uint8_t> payload;  // what the request should carry
        if (flags & 0x08) {
            const std::size_t count = in.Byte() + ((flags & 0x10) ? 256u : 0u);
            auto bytes = in.Take(count);
            bytes.resize(count, 0);
            const bool added = link.AddBytes(bytes.data(), static_cast<std::uint16_t>(count));
            // A block that does not fit is refused whole, and visibly.
            const bool fits = payload.size() + count <= kMaxRequest;
            FUZZ_CHECK(added == fits);
            if (fits) payload.insert(payload.end(), bytes.begin(), bytes.end());
        }
        if (flags & 0x04) {
            const std::uint8_t width = flags & 0x03;
            std::uint32_t value = 0;
            for (int b = 0; b < 4; ++b) value |= static_cast<std::uint32_t>(in.Byte()) << (8 * b);
            const bool added = link.AddValue(static_cast<brennix::Width>(width), value);
            const std::size_t count = width == 0 ? 1 : width == 1 ? 2 : width == 2 ? 4 : 0;
            FUZZ_CHECK(added == (count > 0 && payload.size() + count <= kMaxRequest));
            if (count > 0 && payload.size() + count <= kMaxRequest) {
                for (std::size_t b = 0; b < count; ++b) {
                    payload.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
                }
            }
        }

        const std::size_t sizeLow = in.Byte();
        const std::size_t replySize = (sizeLow | (in.Byte() << 8)) & 0x3FF;
        auto reply = in.Take(replySize);
        ++seq;
        if ((flags & 0x20) && reply.size() >= 2) reply[1] = seq;
        if ((flags & 0x40) && reply.size() >= 7) {
            const std::size_t length = reply.size() - 7;
            reply[2] = static_cast<std::uint8_t>(length);
            reply[3] = static_cast<std::uint8_t>(length >> 8);
        }
        if ((flags & 0x80) && reply.size() >= 4) {
            const std::size_t at = 6 + (reply[2] | (reply[3] << 8));
            if (at < reply.size()) reply[at] = Xor(reply, at);
        }
        port.respond = [&reply](const std::vector<std::uint8_t>&) { return reply; };

        const int before = recorder.receivedCount;
        const brennix::Exchange answer = link.Transact(200);
        const int result = answer.result.Code();
        // The fake port never fails and nobody asks to stop: the device or the link decides.
        FUZZ_CHECK(answer.result.kind() == brennix::LinkResult::Kind::kDevice ||
                   answer.result.kind() == brennix::LinkResult::Kind::kLinkFault);

        FUZZ_CHECK(result >= -4 && result <= 255);
        FUZZ_CHECK(link.TxSequence() == seq);
        FUZZ_CHECK(port.written.back() == brennix::test::MakeFrame(seq, command, payload));
        FUZZ_CHECK(recorder.sent == port.written.back());
        FUZZ_CHECK(link.AccessWord() == kCanary);

        const auto acceptable = Acceptable(reply, seq);
        FUZZ_CHECK(std::find(acceptable.begin(), acceptable.end(), result) != acceptable.end());

        // The observer sees the bytes read so far, in order, once per exchange.
        FUZZ_CHECK(recorder.receivedCount == before + 1);
        FUZZ_CHECK(recorder.received.size() <= reply.size());
        FUZZ_CHECK(std::equal(recorder.received.begin(), recorder.received.end(), reply.begin()));
        if (result >= 0) {
            const std::size_t length = reply[2] | (reply[3] << 8);
            FUZZ_CHECK(recorder.receivedResult == result);
            FUZZ_CHECK(recorder.received.size() == 7 + length);
            FUZZ_CHECK(link.ReplySequence() == seq);
            FUZZ_CHECK(link.ReplyStatus() == result);
            FUZZ_CHECK(link.ReplyLength() == length);
            FUZZ_CHECK(link.ReplyData().size() == length);
            FUZZ_CHECK(std::equal(reply.begin() + 6, reply.begin() + 6 + length,
                                  link.ReplyData().begin()));
            FUZZ_CHECK(answer.payload.size() == length);
            FUZZ_CHECK(std::equal(answer.payload.begin(), answer.payload.end(), reply.begin() + 6));
        } else {
            FUZZ_CHECK(answer.payload.empty());
            FUZZ_CHECK(recorder.receivedResult == result);
        }
    }
    return 0;
}
