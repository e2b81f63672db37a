#include "brennix/sim/Fault.h"

#include <array>
#include <cctype>
#include <cstdio>

#include "Number.h"
#include "brennix/link/Frame.h"

namespace brennix::sim {
namespace {

struct KindName {
    const char* name;
    FaultKind kind;
};
constexpr std::array<KindName, 9> kKinds{{
    {"status", FaultKind::kStatus},
    {"noreply", FaultKind::kNoReply},
    {"badseq", FaultKind::kBadSeq},
    {"badmarker", FaultKind::kBadMarker},
    {"badsum", FaultKind::kBadSum},
    {"cut", FaultKind::kCut},
    {"delay", FaultKind::kDelay},
    {"drip", FaultKind::kDrip},
    {"vanish", FaultKind::kVanish},
}};

// Indexed by ReplyField.
constexpr std::array<const char*, 7> kFieldNames{"seq",    "len",     "lenhi",   "status",
                                                 "marker", "payload", "checksum"};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool ParseCommand(std::string_view text, FaultSpec& fault, std::string* error) {
    const auto value = ParseUnsigned(text, 16);
    if (value == frame::kCmdIdentify || value == frame::kCmdCpuId || value == frame::kCmdErase ||
        value == frame::kCmdWrite) {
        fault.command = static_cast<std::uint8_t>(*value);
        return true;
    }
    return Fail(error, "unknown command '" + std::string(text) + "' (expected F2, F5, F8 or F9)");
}

bool ParseOccurrence(std::string_view text, FaultSpec& fault, std::string* error) {
    const auto value = ParseUnsigned(text, 10);
    if (!value || *value < 1 || *value > UINT32_MAX) {
        return Fail(error, "occurrence '" + std::string(text) + "' is not a number from 1 up");
    }
    fault.occurrence = static_cast<std::uint32_t>(*value);
    return true;
}

bool ParseArgument(std::string_view name, std::optional<std::string_view> arg, FaultSpec& fault,
                   std::string* error) {
    const bool needsArg = fault.kind == FaultKind::kStatus || fault.kind == FaultKind::kCut ||
                          fault.kind == FaultKind::kDelay || fault.kind == FaultKind::kDrip;
    if (!needsArg) {
        if (arg) return Fail(error, "'" + std::string(name) + "' takes no '=' value");
        return true;
    }
    if (!arg || arg->empty())
        return Fail(error, "'" + std::string(name) + "' needs '=' and a value");
    switch (fault.kind) {
        case FaultKind::kStatus: {
            const auto value = ParseUnsigned(*arg, 16);
            if (!value || *value < 1 || *value > 0xFF) {
                return Fail(error, "status '" + std::string(*arg) + "' is not a hex byte 01..FF");
            }
            fault.status = static_cast<std::uint8_t>(*value);
            return true;
        }
        case FaultKind::kCut: {
            const std::string field = Lower(*arg);
            for (std::size_t k = 0; k < kFieldNames.size(); ++k) {
                if (field == kFieldNames[k]) {
                    fault.cutBefore = static_cast<ReplyField>(k);
                    return true;
                }
            }
            return Fail(error, "cut field '" + std::string(*arg) +
                                   "' is not one of seq, len, lenhi, status, marker, payload, "
                                   "checksum");
        }
        case FaultKind::kDelay:
        case FaultKind::kDrip: {
            const auto value = ParseUnsigned(*arg, 10);
            const bool delay = fault.kind == FaultKind::kDelay;
            if (!value || *value < 1 || *value > kMaxFaultDelayMs) {
                return Fail(error, std::string(delay ? "delay" : "drip") + " '" +
                                       std::string(*arg) + "' is not a number of ms from 1 to " +
                                       std::to_string(kMaxFaultDelayMs));
            }
            (delay ? fault.delayMs : fault.dripMs) = static_cast<int>(*value);
            return true;
        }
        case FaultKind::kNoReply:
        case FaultKind::kBadSeq:
        case FaultKind::kBadMarker:
        case FaultKind::kBadSum:
        case FaultKind::kVanish:
            return true;
    }
    return true;
}

}  // namespace

std::optional<FaultSpec> ParseFault(std::string_view text, std::string* error) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        Fail(error, "expected CMD[#N]:KIND[=VALUE], e.g. F8#2:status=0xC1");
        return std::nullopt;
    }
    const std::string_view head = text.substr(0, colon);
    const std::string_view tail = text.substr(colon + 1);

    FaultSpec fault;
    const std::size_t hash = head.find('#');
    if (!ParseCommand(head.substr(0, hash), fault, error)) return std::nullopt;
    if (hash != std::string_view::npos && !ParseOccurrence(head.substr(hash + 1), fault, error)) {
        return std::nullopt;
    }

    const std::size_t eq = tail.find('=');
    const std::string_view name = tail.substr(0, eq);
    std::optional<std::string_view> arg;
    if (eq != std::string_view::npos) arg = tail.substr(eq + 1);

    const std::string lowerName = Lower(name);
    bool known = false;
    for (const KindName& k : kKinds) {
        if (lowerName == k.name) {
            fault.kind = k.kind;
            known = true;
        }
    }
    if (!known) {
        Fail(error, "unknown fault '" + std::string(name) +
                        "' (expected status, noreply, badseq, badmarker, badsum, cut, delay, "
                        "drip or vanish)");
        return std::nullopt;
    }
    if (!ParseArgument(name, arg, fault, error)) return std::nullopt;
    return fault;
}

std::string FormatFault(const FaultSpec& fault) {
    char head[32];
    std::snprintf(head, sizeof head, "%02X#%u:", fault.command,
                  static_cast<unsigned>(fault.occurrence));
    std::string text = head;
    for (const KindName& k : kKinds) {
        if (k.kind == fault.kind) text += k.name;
    }
    switch (fault.kind) {
        case FaultKind::kStatus: {
            char value[8];
            std::snprintf(value, sizeof value, "=0x%02X", fault.status);
            text += value;
            break;
        }
        case FaultKind::kCut:
            text += "=";
            text += kFieldNames[static_cast<std::size_t>(fault.cutBefore)];
            break;
        case FaultKind::kDelay:
            text += "=" + std::to_string(fault.delayMs);
            break;
        case FaultKind::kDrip:
            text += "=" + std::to_string(fault.dripMs);
            break;
        case FaultKind::kNoReply:
        case FaultKind::kBadSeq:
        case FaultKind::kBadMarker:
        case FaultKind::kBadSum:
        case FaultKind::kVanish:
            break;
    }
    return text;
}

}  // namespace brennix::sim
