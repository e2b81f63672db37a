// The --fault texts a tester types.
#include <gtest/gtest.h>

#include <cctype>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "brennix/link/Frame.h"
#include "brennix/sim/Fault.h"

namespace brennix::sim {
namespace {

// The parser and formatter of fault texts are checked in two ways here: against hand-written texts
// with the spec or error words each must give, and by a walk over the rows of FaultKinds() that
// builds its texts from each row, so a new row is covered without a new case. MakeFault serves the
// hand-written half; Upper, SampleValues and OnTheLine serve the walk. Specs are compared whole,
// so a stray member shows up, and for kinds with a value the walk also runs the row's behaviour to
// see that the value takes effect.
FaultSpec MakeFault(std::uint8_t command, std::uint32_t occurrence, FaultKind kind) {
    FaultSpec fault;
    fault.command = command;
    fault.occurrence = occurrence;
    fault.kind = kind;
    return fault;
}

// Several texts may share one canonical form, as the first two cases below do.
struct Accepted {
    const char* text;
    FaultSpec expected;
    const char* canonical;
};

TEST(ParseFault, ReadsEveryKindAndWritesItBackCanonically) {
    // MakeFault sets only the three common members, so a kind with a value gets its own member
    // here and the others stay at FaultSpec's defaults, which the whole-spec comparison relies on.
    FaultSpec status = MakeFault(0xF8, 2, FaultKind::kStatus);
    status.status = 0xC1;
    FaultSpec cut = MakeFault(0xF9, 1, FaultKind::kCut);
    cut.cutBefore = ReplyField::kPayload;
    FaultSpec cutHigh = MakeFault(0xF5, 3, FaultKind::kCut);
    cutHigh.cutBefore = ReplyField::kLenHi;
    FaultSpec delay = MakeFault(0xF5, 1, FaultKind::kDelay);
    delay.delayMs = 1500;
    FaultSpec drip = MakeFault(0xF9, 2, FaultKind::kDrip);
    drip.dripMs = 600000;
    FaultSpec lowStatus = MakeFault(0xF2, 1, FaultKind::kStatus);
    lowStatus.status = 0x01;

    // Spellings that must fold together: 0xf8#02:STATUS=c1 has a prefix, lower-case hex, a leading
    // zero in the count and an upper-case kind, yet comes back as F8#2:status=0xC1. Without #N the
    // occurrence is 1, and it is written out. 600000 and 4294967295 are the upper limits; the next
    // number up is refused in the test below.
    const std::vector<Accepted> cases{
        {"F8#2:status=0xC1", status, "F8#2:status=0xC1"},
        {"0xf8#02:STATUS=c1", status, "F8#2:status=0xC1"},
        {"f2:status=1", lowStatus, "F2#1:status=0x01"},
        {"0XF9:cut=payload", cut, "F9#1:cut=payload"},
        {"F5#3:cut=LenHi", cutHigh, "F5#3:cut=lenhi"},
        {"F5:delay=1500", delay, "F5#1:delay=1500"},
        {"f9#2:DRIP=600000", drip, "F9#2:drip=600000"},
        {"F2:noreply", MakeFault(0xF2, 1, FaultKind::kNoReply), "F2#1:noreply"},
        {"F2#4294967295:badseq", MakeFault(0xF2, 4294967295u, FaultKind::kBadSeq),
         "F2#4294967295:badseq"},
        {"F8:badmarker", MakeFault(0xF8, 1, FaultKind::kBadMarker), "F8#1:badmarker"},
        {"F9#7:badsum", MakeFault(0xF9, 7, FaultKind::kBadSum), "F9#7:badsum"},
        {"F9#9:vanish", MakeFault(0xF9, 9, FaultKind::kVanish), "F9#9:vanish"},
    };
    for (const Accepted& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto parsed = ParseFault(c.text, &error);
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(*parsed, c.expected);
        EXPECT_EQ(FormatFault(*parsed), c.canonical);
        // An empty optional never equals a spec, so a failed parse is reported here without being
        // dereferenced.
        EXPECT_EQ(ParseFault(c.canonical, nullptr), c.expected);
    }
}

TEST(ParseFault, RejectsMalformedSpecsSayingWhatIsWrong) {
    // The second text is a fragment the message must contain, so the wording around it may change.
    // Status digits are hex, so status=100 is 0x100 and does not fit a byte; vanish= is refused
    // although nothing follows the sign.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"", "CMD[#N]:KIND"},
        {"F8", "CMD[#N]:KIND"},
        {"F3:noreply", "unknown command"},
        {"F8F:noreply", "unknown command"},
        {"0x:noreply", "unknown command"},
        {":noreply", "unknown command"},
        {"-F8:noreply", "unknown command"},
        {"F8#0:noreply", "occurrence"},
        {"F8#:noreply", "occurrence"},
        {"F8#-1:noreply", "occurrence"},
        {"F8#2#3:noreply", "occurrence"},
        {"F8#4294967296:noreply", "occurrence"},
        {"F8:", "unknown fault"},
        {"F8:explode", "unknown fault"},
        {"F8:no reply", "unknown fault"},
        {"F8:status", "needs"},
        {"F8:status=", "needs"},
        {"F8:status=0", "status"},
        {"F8:status=100", "status"},
        {"F8:status=zz", "status"},
        {"F8:noreply=1", "takes no"},
        {"F8:vanish=", "takes no"},
        {"F8:cut=body", "cut field"},
        {"F8:cut", "needs"},
        {"F8:delay=0", "delay"},
        {"F8:delay=+5", "delay"},
        {"F8:delay=1.5", "delay"},
        {"F8:delay=600001", "delay"},
        {"F8:drip", "needs"},
        {"F8:drip=0", "drip"},
        {"F8:drip=600001", "drip"},
        {"F8:drip=-5", "drip"},
    };
    for (const auto& [text, why] : cases) {
        SCOPED_TRACE(text);
        std::string error;
        EXPECT_FALSE(ParseFault(text, &error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
        // The error pointer is optional: without it the text is still refused.
        EXPECT_FALSE(ParseFault(text, nullptr));
    }
}

std::string Upper(std::string_view text) {
    std::string out(text);
    // std::toupper is undefined for negative values other than EOF, and a plain char may be
    // negative, hence the cast before the call.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Two values of each kind of value, the first one read back below; none for
// a kind that takes no value.
std::vector<std::string> SampleValues(const FaultValue& value) {
    // A value type without a branch here ends at the empty list, which the walk's size check then
    // reports.
    return std::visit(
        [](auto v) -> std::vector<std::string> {
            // The first sample of each type is tied to the constants the walk expects: 0xC4,
            // kMarker and 250. Change them together.
            if constexpr (std::is_same_v<decltype(v), HexByteValue>) return {"=c4", "=5A"};
            if constexpr (std::is_same_v<decltype(v), ReplyFieldValue>)
                return {"=Marker", "=payload"};
            if constexpr (std::is_same_v<decltype(v), MillisecondsValue>) return {"=250", "=40"};
            return {};
        },
        value);
}

// What the fault's behaviour puts on the line in place of a reply with a payload.
auto OnTheLine(const FaultSpec& fault) {
    const std::vector<std::uint8_t> request = frame::Encode(5, fault.command, {});
    const std::vector<std::uint8_t> payload{0x12, 0x34};
    FaultReply r = FaultKindOf(fault.kind).behaviour(fault, request, frame::Encode(5, 0, payload));
    // A value may alter the bytes or only a timing, so all the results are compared as one tuple,
    // which holds its own copies.
    return std::make_tuple(r.bytes, r.delayMs, r.dripMs, r.vanish);
}

// Whatever the row: its name in any case, a value exactly where it takes one,
// kept where the row says and where its behaviour reads it, and written back
// to a text that reads the same.
TEST(FaultKinds, EveryRowParsesIntoItsOwnMemberAndReadsBack) {
    for (const FaultKindInfo& kind : FaultKinds()) {
        SCOPED_TRACE(kind.name);
        // Addresses are compared, not contents: the lookup must lead back to this very row, so two
        // rows sharing a kind would fail.
        EXPECT_EQ(&FaultKindOf(kind.kind), &kind);
        // F9 and 3 differ from the defaults 0 and 1, so a command or occurrence that was never
        // stored is noticed.
        const std::string head = "F9#3:" + Upper(kind.name);
        const bool takesValue = !std::holds_alternative<NoValue>(kind.value);
        const std::vector<std::string> samples = SampleValues(kind.value);
        // Stops the test before samples[0] could be read from an empty list.
        ASSERT_EQ(samples.empty(), !takesValue) << "sample values for each kind of value";
        const std::string value = takesValue ? samples[0] : "";

        std::string error;
        const auto fault = ParseFault(head + value, &error);
        ASSERT_TRUE(fault) << error;
        EXPECT_EQ(fault->kind, kind.kind);
        EXPECT_EQ(fault->command, 0xF9);
        EXPECT_EQ(fault->occurrence, 3u);
        // The row holds a pointer to the member its value belongs in, so the check follows the
        // table instead of naming members.
        std::visit(
            [&](auto v) {
                if constexpr (std::is_same_v<decltype(v), HexByteValue>) {
                    EXPECT_EQ((*fault).*v.member, 0xC4);
                } else if constexpr (std::is_same_v<decltype(v), ReplyFieldValue>) {
                    EXPECT_EQ((*fault).*v.member, ReplyField::kMarker);
                } else if constexpr (std::is_same_v<decltype(v), MillisecondsValue>) {
                    EXPECT_EQ((*fault).*v.member, 250);
                }
            },
            kind.value);
        // Put everything the text was meant to set back to its default in a copy; any difference
        // left from a fresh FaultSpec was written where it did not belong.
        FaultSpec others = *fault;
        others.kind = FaultSpec{}.kind;
        std::visit(
            [&](auto v) {
                if constexpr (!std::is_same_v<decltype(v), NoValue>) {
                    others.*v.member = FaultSpec{}.*v.member;
                }
            },
            kind.value);
        others.command = 0;
        others.occurrence = 1;
        EXPECT_EQ(others, FaultSpec{}) << "nothing but the row's own member is set";

        const std::string canonical = FormatFault(*fault);
        // Typed in upper case, the name must come back as the table spells it; only the start is
        // compared because a value may follow.
        EXPECT_TRUE(canonical.starts_with("F9#3:" + std::string(kind.name))) << canonical;
        EXPECT_EQ(ParseFault(canonical, nullptr), fault);

        if (takesValue) {
            // Read through the row's own member, a value kept in another one
            // would pass above; what the device does with it shows where it went.
            const auto other = ParseFault(head + samples[1], &error);
            ASSERT_TRUE(other) << error;
            EXPECT_NE(OnTheLine(*fault), OnTheLine(*other))
                << samples[0] << " and " << samples[1] << " make the same reply";
            // The head alone has a known kind, so the complaint must be about the missing value.
            EXPECT_FALSE(ParseFault(head, &error));
            EXPECT_NE(error.find("needs '=' and a value"), std::string::npos) << error;
        } else {
            EXPECT_FALSE(ParseFault(head + "=1", &error));
            EXPECT_NE(error.find("takes no '=' value"), std::string::npos) << error;
        }
    }
}

TEST(FaultKinds, AnUnknownKindIsAnsweredWithEveryKnownOne) {
    std::string error;
    ASSERT_FALSE(ParseFault("F8:explode", &error));
    for (const FaultKindInfo& kind : FaultKinds()) {
        // The leading space makes a name count only at the start of a word, not as the tail of a
        // longer one.
        EXPECT_NE(error.find(" " + std::string(kind.name)), std::string::npos)
            << kind.name << ": " << error;
    }
}

}  // namespace
}  // namespace brennix::sim
