// FirmwareImage::Load and the three header texts on arbitrary blocks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "TextShape.h"
#include "brennix/update/Image.h"

namespace {

using brennix::BiosHeader;
using brennix::fuzz::Scanner;

constexpr std::size_t kHeaderEnd = 288;  // the scrambled header ends here

std::uint32_t Le32(const BiosHeader& h, std::size_t at) {
    return h.raw[at] | (h.raw[at + 1] << 8) | (h.raw[at + 2] << 16) |
           (static_cast<std::uint32_t>(h.raw[at + 3]) << 24);
}

void CheckTexts(const BiosHeader& h) {
    const std::uint32_t size = Le32(h, 8);
    const std::uint32_t tag = Le32(h, 12);
    std::uint32_t a = 0, b = 0, c = 0;

    // "Brennix-Update v1.A": the version in hexadecimal.
    const std::string title = brennix::TitleText(h);
    Scanner t(title);
    FUZZ_CHECK(t.Literal("Brennix-Update v") && t.Hex(1, 2, a) && t.Literal(".") &&
               t.Hex(1, 2, b) && t.AtEnd());
    FUZZ_CHECK(a == h.raw[4] && b == h.raw[5]);

    // "Version 1.10 (1234-ABCD-9C40)": decimal version, tag halves, low half of the size.
    const std::string label = brennix::VersionLabelText(h);
    Scanner v(label);
    FUZZ_CHECK(v.Literal("Version ") && v.Decimal(3, a) && v.Literal(".") && v.Decimal(3, b) &&
               v.Literal(" ("));
    FUZZ_CHECK(a == h.raw[4] && b == h.raw[5]);
    FUZZ_CHECK(v.Hex(4, 4, a) && v.Literal("-") && v.Hex(4, 4, b) && v.Literal("-") &&
               v.Hex(4, 4, c) && v.Literal(")") && v.AtEnd());
    FUZZ_CHECK(a == tag >> 16 && b == (tag & 0xFFFF) && c == (size & 0xFFFF));

    // The info field up to its first NUL, never more than its 16 bytes.
    const std::string info = h.InfoText();
    FUZZ_CHECK(info.size() <= 16);
    FUZZ_CHECK(std::memcmp(info.data(), h.raw.data() + 16, info.size()) == 0);
    FUZZ_CHECK(info.size() == 16 || h.raw[16 + info.size()] == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);

    bool loaded = false;
    try {
        const auto image = brennix::FirmwareImage::Load(block);
        loaded = true;
        // A view on the caller's block, not a copy.
        FUZZ_CHECK(image.Block().data() == data && image.Block().size() == size);
        FUZZ_CHECK(image.Header().raw == brennix::UnscrambleHeader(block).raw);
        FUZZ_CHECK(image.ProgramSize() <= size);
    } catch (const brennix::ImageError&) {
    }

    if (size < kHeaderEnd) {
        FUZZ_CHECK(!loaded);
        bool refused = false;
        try {
            brennix::UnscrambleHeader(block);
        } catch (const brennix::ImageError&) {
            refused = true;
        }
        FUZZ_CHECK(refused);
        // The texts still get arbitrary headers: the input's first bytes.
        BiosHeader h;
        std::copy_n(data, std::min(size, h.raw.size()), h.raw.begin());
        CheckTexts(h);
        return 0;
    }

    const BiosHeader h = brennix::UnscrambleHeader(block);
    const std::uint32_t programSize = Le32(h, 8) & 0xFFFFF;
    FUZZ_CHECK(h.ProgramSize() == programSize);
    FUZZ_CHECK(loaded == (programSize <= size));

    // Scrambling the header back must give the stored bytes again, or the
    // packer and the updater would disagree about some image.
    std::vector<std::uint8_t> copy(block.begin(), block.end());
    brennix::ScrambleHeader(copy, h);
    FUZZ_CHECK(std::equal(copy.begin(), copy.end(), block.begin()));

    CheckTexts(h);
    return 0;
}
