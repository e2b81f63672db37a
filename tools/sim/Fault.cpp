#include "brennix/sim/Fault.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>

#include "brennix/cli/ParseUnsigned.h"
#include "brennix/link/Commands.h"
#include "brennix/link/Frame.h"
#include "brennix/sim/SimTexts.h"

namespace brennix::sim {
namespace {

// Indexed by ReplyField.
constexpr std::array<const char*, 7> kFieldNames{"seq",    "len",     "lenhi",   "status",
                                                 "marker", "payload", "checksum"};

// Joins several lambdas into one object with an overloaded call operator, so that std::visit picks
// the branch by the type of the alternative held.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang before 17 does not deduce an aggregate's template arguments by itself.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::string Lower(std::string_view text) {
    std::string out(text);
    // std::tolower is defined only for EOF and the values of unsigned char, so a char that may be
    // negative is cast first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Always returns false, so that a bool helper can report and fail in one return statement; a null
// `error` drops the message.
bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// The items' names, `last` before the final one and `sep` between the others.
template <class Range, class Name>
std::string List(const Range& items, Name name, std::string_view sep, std::string_view last) {
    std::string out;
    std::size_t k = 0;
    for (const auto& item : items) {
        // k + 1 equals the size only before the final item: with ", " and " or " three names read
        // "a, b or c", and a single name gets no separator.
        if (k > 0) out += k + 1 == std::size(items) ? last : sep;
        out += name(item);
        ++k;
    }
    return out;
}

std::string CodeText(std::uint8_t code) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", code);
    return buf;
}

bool ParseCommand(std::string_view text, FaultSpec& fault, std::string* error) {
    const auto value = ParseUnsigned(text, 16);
    if (const std::optional<Command> command = value ? CommandOf(*value) : std::nullopt) {
        fault.command = CodeOf(*command);
        return true;
    }
    return Fail(error, Fill(Text(SimText::kUnknownCommand), {text, CommandCodes()}));
}

bool ParseOccurrence(std::string_view text, FaultSpec& fault, std::string* error) {
    const auto value = ParseUnsigned(text, 10);
    // Occurrences count from 1. The upper bound is checked on the 64-bit value, since 4294967296
    // would become 0 in the cast below.
    if (!value || *value < 1 || *value > UINT32_MAX) {
        return Fail(error, Fill(Text(SimText::kBadOccurrence), {text}));
    }
    fault.occurrence = static_cast<std::uint32_t>(*value);
    return true;
}

// `name` as typed, for the messages about whether there is a value at all.
bool ParseArgument(const FaultKindInfo& kind, std::string_view name,
                   std::optional<std::string_view> arg, FaultSpec& fault, std::string* error) {
    if (std::holds_alternative<NoValue>(kind.value)) {
        // Even a bare "=" is refused here, because `arg` is then present though empty.
        if (arg) return Fail(error, Fill(Text(SimText::kTakesNoEquals), {name}));
        return true;
    }
    if (!arg || arg->empty()) return Fail(error, Fill(Text(SimText::kNeedsEquals), {name}));
    const std::string text(*arg);
    const std::string kindName(kind.name);
    return std::visit(
        Overloaded{
            [](NoValue) { return true; },
            [&](HexByteValue v) {
                const auto value = ParseUnsigned(text, 16);
                if (!value || *value < 1 || *value > 0xFF) {
                    return Fail(error, Fill(Text(SimText::kBadHexByte), {kindName, text}));
                }
                // The table row supplies the pointer to the member, so this branch serves
                // whichever byte field a kind names.
                fault.*v.member = static_cast<std::uint8_t>(*value);
                return true;
            },
            [&](ReplyFieldValue v) {
                const std::string field = Lower(text);
                for (std::size_t k = 0; k < kFieldNames.size(); ++k) {
                    if (field == kFieldNames[k]) {
                        // The position in kFieldNames becomes the enum value, so both must keep
                        // the same order: "status" is found at 3 and stored as the enumerator with
                        // value 3.
                        fault.*v.member = static_cast<ReplyField>(k);
                        return true;
                    }
                }
                return Fail(error,
                            Fill(Text(SimText::kBadField),
                                 {kindName, text, List(kFieldNames, std::identity{}, ", ", ", ")}));
            },
            [&](MillisecondsValue v) {
                const auto value = ParseUnsigned(text, 10);
                // A time of 0 is refused, and the range is checked on the 64-bit value before it
                // is narrowed to int.
                if (!value || *value < 1 || *value > kMaxFaultDelayMs) {
                    return Fail(error, Fill(Text(SimText::kBadMs),
                                            {kindName, text, std::to_string(kMaxFaultDelayMs)}));
                }
                fault.*v.member = static_cast<int>(*value);
                return true;
            },
        },
        kind.value);
}

// "=VALUE" as FormatFault writes it; empty for a kind without one.
std::string FormatValue(const FaultKindInfo& kind, const FaultSpec& fault) {
    return std::visit(
        Overloaded{
            [](NoValue) { return std::string(); },
            [&](HexByteValue v) {
                char value[8];
                // Two digits are always written, so 5 becomes "=0x05"; with the terminator that
                // takes 6 of the 8 bytes.
                std::snprintf(value, sizeof value, "=0x%02X", fault.*v.member);
                return std::string(value);
            },
            [&](ReplyFieldValue v) {
                return "=" + std::string(kFieldNames[static_cast<std::size_t>(fault.*v.member)]);
            },
            [&](MillisecondsValue v) { return "=" + std::to_string(fault.*v.member); },
        },
        kind.value);
}

}  // namespace

std::string CommandCodes() {
    return List(
        kCommands, [](const CommandRow& row) { return CodeText(row.code); }, ", ",
        Text(SimText::kOr));
}

std::string FaultKindUsage(const FaultKindInfo& kind) {
    std::string out(kind.name);
    out += std::visit(Overloaded{
                          [](NoValue) { return std::string(); },
                          [](HexByteValue) { return std::string(Text(SimText::kValueHex)); },
                          [](ReplyFieldValue) {
                              // Usage and parser both read kFieldNames, so the names offered are
                              // the names accepted.
                              return Fill(Text(SimText::kValueField),
                                          {List(kFieldNames, std::identity{}, "|", "|")});
                          },
                          [](MillisecondsValue) { return std::string(Text(SimText::kValueMs)); },
                      },
                      kind.value);
    if (!kind.note.empty()) out += Fill(Text(SimText::kKindNote), {kind.note});
    return out;
}

std::optional<FaultSpec> ParseFault(std::string_view text, std::string* error) {
    // For "X#2:delay=50" the first colon gives the head "X#2" and the tail "delay=50"; these split
    // further into command "X", occurrence "2", name "delay" and argument "50".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        Fail(error, Text(SimText::kFaultShape));
        return std::nullopt;
    }
    const std::string_view head = text.substr(0, colon);
    const std::string_view tail = text.substr(colon + 1);

    FaultSpec fault;
    const std::size_t hash = head.find('#');
    // Without a '#', `hash` is npos and substr takes the whole head; the occurrence then keeps the
    // default it has in FaultSpec.
    if (!ParseCommand(head.substr(0, hash), fault, error)) return std::nullopt;
    if (hash != std::string_view::npos && !ParseOccurrence(head.substr(hash + 1), fault, error)) {
        return std::nullopt;
    }

    const std::size_t eq = tail.find('=');
    const std::string_view name = tail.substr(0, eq);
    // Stays without a value when there is no '=', which ParseArgument tells apart from an '=' with
    // nothing after it.
    std::optional<std::string_view> arg;
    if (eq != std::string_view::npos) arg = tail.substr(eq + 1);

    // Only the typed name is folded, so the names in the table must be lower case to be found.
    // Messages still quote the name as typed.
    const std::string lowerName = Lower(name);
    const auto kinds = FaultKinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&](const FaultKindInfo& k) { return k.name == lowerName; });
    if (kind == kinds.end()) {
        const auto kindName = [](const FaultKindInfo& k) { return k.name; };
        Fail(error, Fill(Text(SimText::kUnknownFault),
                         {name, List(kinds, kindName, ", ", Text(SimText::kOr))}));
        return std::nullopt;
    }
    fault.kind = kind->kind;
    if (!ParseArgument(*kind, name, arg, fault, error)) return std::nullopt;
    return fault;
}

// For a spec that ParseFault made, the text parses back to the same command, occurrence, kind and
// value. The occurrence is written even when the original text left it out.
std::string FormatFault(const FaultSpec& fault) {
    char head[32];
    std::snprintf(head, sizeof head, "%02X#%u:", fault.command,
                  static_cast<unsigned>(fault.occurrence));
    const FaultKindInfo& kind = FaultKindOf(fault.kind);
    return head + std::string(kind.name) + FormatValue(kind, fault);
}

}  // namespace brennix::sim
