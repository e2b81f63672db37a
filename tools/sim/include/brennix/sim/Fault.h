#pragma once
// Faults the simulated device can be told to make, one command occurrence each.
// Every kind is a row of FaultKinds() (FaultKinds.cpp): parsing, --help and
// what the device does all read that table.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace brennix::sim {

// Names a row of FaultKinds(); in the table's order.
enum class FaultKind {
    kStatus,
    kNoReply,
    kBadSeq,
    kBadMarker,
    kBadSum,
    kCut,
    kDelay,
    kDrip,
    kVanish,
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

// What a kind takes after '=', and the member of FaultSpec that keeps it.
struct NoValue {};
struct HexByteValue {  // HEX: 01..FF, 0x optional
    std::uint8_t FaultSpec::*member;
};
struct ReplyFieldValue {  // a reply field's name
    ReplyField FaultSpec::*member;
};
struct MillisecondsValue {  // MS: 1..kMaxFaultDelayMs, decimal
    int FaultSpec::*member;
};
using FaultValue = std::variant<NoValue, HexByteValue, ReplyFieldValue, MillisecondsValue>;

// What the line sees in place of the normal reply.
struct FaultReply {
    std::vector<std::uint8_t> bytes;  // empty: no reply
    int delayMs = 0;                  // the bytes in one go, this late
    int dripMs = 0;                   // if set: one byte every dripMs instead
    bool vanish = false;              // the device goes away instead of replying
};

// A kind's behaviour: given the request it fired on and the reply the device
// would have sent to it (whole frames), what goes on the line instead.
// The reply is handed over to be spoilt or dropped.
using FaultBehaviour = FaultReply (*)(const FaultSpec& fault, std::span<const std::uint8_t> request,
                                      std::vector<std::uint8_t>&& reply);

struct FaultKindInfo {
    FaultKind kind;
    std::string_view name;  // as typed after the colon, lower case
    FaultValue value;
    std::string_view note;  // shown after the kind in --help; empty: none
    bool carriedOut;        // the request takes effect as if there were no fault
    FaultBehaviour behaviour;
};

// Every kind, in FaultKind's order.
std::span<const FaultKindInfo> FaultKinds();
const FaultKindInfo& FaultKindOf(FaultKind kind);

// A kind as --help shows it: "noreply", "status=HEX", "delay=MS (the reply MS ms late)".
std::string FaultKindUsage(const FaultKindInfo& kind);

// The device's commands as a fault names them: "F2, F5, F8 or F9".
std::string CommandCodes();

// Parses "CMD[#N]:KIND[=ARG]", e.g. "F8#2:status=0xC1", "0xf9:cut=payload",
// "F5:delay=1500", "F5:drip=50". CMD and the status are hex (0x optional), N
// and the times decimal. On failure returns nothing and, if `error` is set,
// says why.
std::optional<FaultSpec> ParseFault(std::string_view text, std::string* error);

// The canonical text of a fault, which ParseFault reads back to the same fault.
std::string FormatFault(const FaultSpec& fault);

}  // namespace brennix::sim
