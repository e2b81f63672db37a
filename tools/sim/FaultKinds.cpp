// The fault kinds: a new kind is a FaultKind, a row here and its behaviour.
#include <array>
#include <cstddef>
#include <stdexcept>

#include "brennix/link/Frame.h"
#include "brennix/sim/Fault.h"

namespace brennix::sim {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Request = std::span<const std::uint8_t>;

// Flipping all eight bits gives a byte that differs from the marker whatever the marker's value
// is.
constexpr std::uint8_t kWrongMarker = frame::kMarker ^ 0xFF;

// Recomputes the last byte over all those before it, so that a reply altered elsewhere keeps a
// matching checksum and the altered field is the only thing wrong with it. The frame must not be
// empty.
void Reseal(Bytes& frameBytes) {
    frameBytes.back() = frame::Checksum(frameBytes.data(), frameBytes.size() - 1);
}

// Gives the offset of the named field, which is also the number of bytes kept before it: kStatus
// gives 4 and leaves bytes 0 to 3. The checksum comes last, so its offset depends on the frame's
// size.
std::size_t CutLength(ReplyField field, std::size_t frameSize) {
    switch (field) {
        case ReplyField::kSeq:
            return 1;
        case ReplyField::kLen:
            return 2;
        case ReplyField::kLenHi:
            return 3;
        case ReplyField::kStatus:
            return 4;
        case ReplyField::kMarker:
            return 5;
        case ReplyField::kPayload:
            return frame::kHeaderSize;
        case ReplyField::kChecksum:
            return frameSize - 1;
    }
    // Reached only for a value that no case names; the reply then stays whole.
    return frameSize;
}

// Drops the real reply and encodes a new one with the request's sequence byte, the fault's status
// and no payload. The request must have at least two bytes.
FaultReply Status(const FaultSpec& fault, Request request, Bytes&&) {
    return {frame::Encode(request[1], fault.status, {})};
}

FaultReply NoReply(const FaultSpec&, Request, Bytes&&) { return {}; }

FaultReply BadSeq(const FaultSpec&, Request, Bytes&& reply) {
    // The cast wraps 255 to 0, so the number is wrong for every starting value.
    reply[1] = static_cast<std::uint8_t>(reply[1] + 1);
    Reseal(reply);
    return {std::move(reply)};
}

FaultReply BadMarker(const FaultSpec&, Request, Bytes&& reply) {
    reply[5] = kWrongMarker;
    Reseal(reply);
    return {std::move(reply)};
}

FaultReply BadSum(const FaultSpec&, Request, Bytes&& reply) {
    // Not resealed, unlike the changes above: the mismatch is the fault itself.
    reply.back() ^= 0xFF;
    return {std::move(reply)};
}

FaultReply Cut(const FaultSpec& fault, Request, Bytes&& reply) {
    // Cut before the payload, a reply must still announce one, or the cut
    // would only cost the checksum.
    if (fault.cutBefore == ReplyField::kPayload && reply.size() == frame::kOverhead) reply[2] = 1;
    // CutLength gets the size before the cut, so cutting a 10-byte reply before its checksum keeps
    // 9 bytes.
    reply.resize(CutLength(fault.cutBefore, reply.size()));
    return {std::move(reply)};
}

// The bytes stay as they are and the time travels beside them; nothing here waits, so the caller
// has to carry out the delay. Drip works the same way.
FaultReply Delay(const FaultSpec& fault, Request, Bytes&& reply) {
    return {.bytes = std::move(reply), .delayMs = fault.delayMs};
}

FaultReply Drip(const FaultSpec& fault, Request, Bytes&& reply) {
    return {.bytes = std::move(reply), .dripMs = fault.dripMs};
}

FaultReply Vanish(const FaultSpec&, Request, Bytes&&) { return {.bytes = {}, .vanish = true}; }

// Only a slow device still does the work. Any other fault leaves the request
// without effect, so that a repeated request is answered as the first one
// should have been.
constexpr bool kCarriedOut = true;
constexpr bool kNoEffect = false;

// Each row ties a kind to its typed name, the kind of value and the member that holds it, a usage
// note, whether the request still takes effect, and the function that makes the faulty reply.
constexpr auto kRows = std::to_array<FaultKindInfo>({
    {FaultKind::kStatus, "status", HexByteValue{&FaultSpec::status}, "", kNoEffect, Status},
    {FaultKind::kNoReply, "noreply", NoValue{}, "", kNoEffect, NoReply},
    {FaultKind::kBadSeq, "badseq", NoValue{}, "", kNoEffect, BadSeq},
    {FaultKind::kBadMarker, "badmarker", NoValue{}, "", kNoEffect, BadMarker},
    {FaultKind::kBadSum, "badsum", NoValue{}, "", kNoEffect, BadSum},
    {FaultKind::kCut, "cut", ReplyFieldValue{&FaultSpec::cutBefore}, "", kNoEffect, Cut},
    {FaultKind::kDelay, "delay", MillisecondsValue{&FaultSpec::delayMs}, "the reply MS ms late",
     kCarriedOut, Delay},
    {FaultKind::kDrip, "drip", MillisecondsValue{&FaultSpec::dripMs},
     "the reply one byte every MS ms", kCarriedOut, Drip},
    {FaultKind::kVanish, "vanish", NoValue{}, "", kNoEffect, Vanish},
});

// FaultKindOf indexes the table by kind.
constexpr bool InKindOrder() {
    for (std::size_t k = 0; k < kRows.size(); ++k) {
        if (kRows[k].kind != static_cast<FaultKind>(k)) return false;
    }
    return true;
}
// Stops the build when a row is swapped or skipped. A kind added at the end of the enum without a
// row is not seen here, but by the range check in FaultKindOf.
static_assert(InKindOrder(), "the rows must follow FaultKind's order, one each");

}  // namespace

// The rows have static storage, so this view and the references from FaultKindOf stay valid for
// the whole run.
std::span<const FaultKindInfo> FaultKinds() { return kRows; }

const FaultKindInfo& FaultKindOf(FaultKind kind) {
    const auto index = static_cast<std::size_t>(kind);
    if (index >= kRows.size()) throw std::out_of_range("fault kind without a row");
    return kRows[index];
}

}  // namespace brennix::sim
