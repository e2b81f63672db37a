#pragma once
// Faults the simulated device can be told to make, one command occurrence each.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brennix::sim {

enum class FaultKind {
    kStatus,     // reply with `status` and no payload; the command has no effect
    kNoReply,    // say nothing
    kBadSeq,     // reply with sequence + 1
    kBadMarker,  // reply with a wrong marker byte
    kBadSum,     // reply with a wrong checksum
    kCut,        // reply cut short just before `cutBefore`
    kDelay,      // the normal reply, `delayMs` late
    kDrip,       // the normal reply one byte at a time, one every `dripMs`
    kVanish,     // the device goes away without replying
};

// Reply fields in wire order.
enum class ReplyField { kSeq, kLen, kLenHi, kStatus, kMarker, kPayload, kChecksum };

struct FaultSpec {
    std::uint8_t command = 0;
    std::uint32_t occurrence = 1;  // 1-based count of that command since the device started
    FaultKind kind = FaultKind::kNoReply;
    std::uint8_t status = 0;                  // kStatus only
    ReplyField cutBefore = ReplyField::kSeq;  // kCut only
    int delayMs = 0;                          // kDelay only
    int dripMs = 0;                           // kDrip only

    bool operator==(const FaultSpec&) const = default;
};

// The longest delay, and the longest pause before each byte of a drip.
inline constexpr int kMaxFaultDelayMs = 600000;

// Parses "CMD[#N]:KIND[=ARG]", e.g. "F8#2:status=0xC1", "0xf9:cut=payload",
// "F5:delay=1500", "F5:drip=50". CMD and the status are hex (0x optional), N
// and the times decimal. On failure returns nothing and, if `error` is set,
// says why.
std::optional<FaultSpec> ParseFault(std::string_view text, std::string* error);

// The canonical text of a fault, which ParseFault reads back to the same fault.
std::string FormatFault(const FaultSpec& fault);

}  // namespace brennix::sim
