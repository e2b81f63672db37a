/*
 * Builds firmware blocks, hides a 32-byte header at offset 256 of them and checks what comes back
 * out. ScrambleHeader mixes the header with key bytes taken from the firmware just before it,
 * UnscrambleHeader reverses that, and FirmwareImage::Load uses the result to decide whether the
 * block can be programmed. LoadPacked adds stricter rules on top of Load. The blocks are made in
 * memory, partly with the packer, so no device or file is involved.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>

#include "brennix/config/BrennixConfig.h"
#include "brennix/pack/Packer.h"
#include "brennix/update/Image.h"

namespace brennix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The 7 has to match the one HeaderSurvivesScrambling passes to SampleFirmware, which makes the
// same firmware again to compare it with the packed image.
Bytes Packed(std::size_t size, std::uint8_t major, std::uint8_t minor, std::uint32_t tag,
             const std::string& info) {
    return pack::BuildImage(pack::SampleFirmware(size, 7), {major, minor}, tag, info);
}

TEST(Image, HeaderSurvivesScrambling) {
    const Bytes image = Packed(5000, 3, 17, 0xDEADBEEF, "Hello");
    const Bytes firmware = pack::SampleFirmware(5000, 7);
    EXPECT_NE(Bytes(image.begin() + 256, image.begin() + 288),
              Bytes(firmware.begin() + 256, firmware.begin() + 288));
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 256, firmware.begin()))
        << "only the header bytes change";

    const auto loaded = FirmwareImage::Load(image);
    EXPECT_EQ(loaded.Header().VerMajor(), 3);
    EXPECT_EQ(loaded.Header().VerMinor(), 17);
    EXPECT_EQ(loaded.Header().ImageTag(), 0xDEADBEEFu);
    EXPECT_EQ(loaded.ProgramSize(), 5000u);
    EXPECT_EQ(loaded.Header().InfoText(), "Hello");
    // The image points into the caller's bytes, so these must outlive it and stay unchanged while
    // it is in use.
    EXPECT_EQ(loaded.Block().data(), image.data()) << "the block is used in place, not copied";
}

// Blocks whose headers were worked out by hand for K1 = 0x5A and K2 = 0xA7,
// never by the formula under test. The three keys are bytes 192.., 208.. and
// 224.. of the block, 32 bytes each, overlapping by half.
TEST(Image, KnownBlocksUnscrambleToKnownHeaders) {
    EXPECT_EQ(config::kHeaderK1, BRENNIX_TEST_HEADER_K1) << "the configured constant is used";
    EXPECT_EQ(config::kHeaderK2, BRENNIX_TEST_HEADER_K2) << "the configured constant is used";
    // The expected headers below hold for this pair of constants alone. A build configured with
    // others still runs the two checks above and then skips the rest.
    if (BRENNIX_TEST_HEADER_K1 != 0x5A || BRENNIX_TEST_HEADER_K2 != 0xA7) {
        GTEST_SKIP() << "the known blocks are for the default header constants";
    }
    using Header = std::array<std::uint8_t, 32>;
    const auto halves = [](std::uint8_t low, std::uint8_t high) {
        Header h;
        std::fill(h.begin(), h.begin() + 16, low);
        std::fill(h.begin() + 16, h.end(), high);
        return h;
    };
    // Runs are half-open, so {192, 208, 0xFF} sets bytes 192 to 207. The 288 bytes end exactly
    // where the header does.
    const auto filled = [](std::initializer_list<std::tuple<std::size_t, std::size_t, int>> runs) {
        Bytes block(288, 0);
        for (const auto& [from, to, value] : runs) {
            std::fill(block.begin() + from, block.begin() + to, static_cast<std::uint8_t>(value));
        }
        return block;
    };
    // Gives neighbouring bytes different values, so a key read from a wrong offset shows. For
    // header byte 0: 0x0B ^ 0x6B (byte 224) = 0x60, + 0x5A = 0xBA, ^ 0x1B (byte 208) = 0xA1, -
    // 0xA7 = 0xFA, ^ 0xCB (byte 192) = 0x31.
    Bytes counting(288);
    for (std::size_t i = 0; i < counting.size(); ++i) {
        counting[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    Header alternating = halves(0xB2, 0xB2);
    for (std::size_t i = 0; i < 16; i += 2) alternating[i] = 0xB4;
    const struct {
        const char* name;
        Bytes block;
        Header header;
    } cases[] = {
        // x + i + K1 - (i + K2) = 0x5A - 0xA7.
        {"zeros: the constants alone", Bytes(288, 0), halves(0xB3, 0xB3)},
        // Bytes only the first key reads; it is the last step: 0xB3 ^ 0xFF.
        {"192..207 = FF: the first key", filled({{192, 208, 0xFF}}), halves(0x4C, 0xB3)},
        // Second key between the sums: (i + 0x5A) ^ 1 is one up for even i, one
        // down for odd i; the first key's second half takes 0xB3 to 0xB2.
        {"208..223 = 01: second key, then first", filled({{208, 224, 0x01}}), alternating},
        // The header and the third key meet first: FF ^ 00 adds 0xFF (0xB2),
        // FF ^ FF adds nothing (0xB3).
        {"header FF, 240..255 = FF: header and third key", filled({{240, 288, 0xFF}}),
         halves(0xB2, 0xB3)},
        // Unscrambled by hand once.
        {"every byte i * 37 + 11", counting, {0x31, 0xE3, 0xA5, 0xF7, 0x39, 0xBB, 0xE5, 0xFF,
                                              0x61, 0x63, 0xE5, 0x67, 0x59, 0xEB, 0xE5, 0x6F,
                                              0x71, 0xE3, 0x65, 0x57, 0x99, 0xFB, 0x65, 0x9F,
                                              0xC1, 0x83, 0x45, 0xE7, 0xF9, 0x6B, 0x85, 0xCF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UnscrambleHeader(c.block).raw, c.header);

        Bytes rescrambled = c.block;
        // Clearing the header first shows that scrambling needs nothing of its old content. The
        // keys end at byte 255, before the header, so they are still intact and the same block
        // must come back.
        std::fill(rescrambled.begin() + 256, rescrambled.end(), 0);
        BiosHeader header;
        header.raw = c.header;
        ScrambleHeader(rescrambled, header);
        EXPECT_EQ(rescrambled, c.block) << "scrambling puts back the bytes it came from";
    }
}

TEST(Image, TextsFromTheHeader) {
    struct Case {
        std::uint8_t major, minor;
        std::uint32_t tag, size;
        const char* title;
        const char* label;
    };
    // The title shows the version in hex without padding (10 as A, 16 as 10), the label in
    // decimal. The label's groups are the high and low half of the tag and the low 16 bits of the
    // size, so 0x123456 ends in 3456. Tag stands before size here, but Make takes size first.
    const Case cases[] = {
        {2, 3, 0, 0, "Brennix-Update v2.3", "Version 2.3 (0000-0000-0000)"},
        {1, 10, 0x00AB0001, 0xAB, "Brennix-Update v1.A", "Version 1.10 (00AB-0001-00AB)"},
        {255, 16, 0xFFFFFFFF, 0xFFFFF, "Brennix-Update vFF.10", "Version 255.16 (FFFF-FFFF-FFFF)"},
        {0, 0, 0x12345678, 0x123456, "Brennix-Update v0.0", "Version 0.0 (1234-5678-3456)"},
    };
    for (const auto& c : cases) {
        const auto h = BiosHeader::Make(c.major, c.minor, c.size, c.tag, "");
        EXPECT_EQ(TitleText(h), c.title);
        EXPECT_EQ(VersionLabelText(h), c.label);
    }
}

TEST(Image, InfoTextEndsAtNulOrField) {
    // Sixteen characters fill the field and leave no room for a NUL, so the reader has to stop at
    // the field's end by itself.
    EXPECT_EQ(BiosHeader::Make(1, 0, 0, 0, "ABCDEFGHIJKLMNOP").InfoText(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(BiosHeader::Make(1, 0, 0, 0, "").InfoText(), "");
    EXPECT_EQ(BiosHeader::Make(1, 0, 0, 0, std::string("AB\0CD", 5)).InfoText(), "AB");
    EXPECT_EQ(BiosHeader::Make(1, 0, 0, 0, "Gr\xFC\xDF").InfoText(), "Gr\xFC\xDF");
}

TEST(Image, ProgramsOnlyTheLowTwentyBitsOfTheSize) {
    // The size masks to 0x123, which is 291 and fits the 300-byte block. Taken unmasked it would
    // be far beyond the block and Load would refuse it.
    const auto h = BiosHeader::Make(1, 0, 0xFFF00123, 0, "");
    EXPECT_EQ(h.ProgramSize(), 0x123u);
    Bytes image = pack::SampleFirmware(300, 1);
    ScrambleHeader(image, h);
    EXPECT_EQ(FirmwareImage::Load(image).ProgramSize(), 0x123u);
}

TEST(Image, RefusesBlocksItCannotUse) {
    // A block must reach the end of the header at 256 + 32 = 288 bytes, and 287 is one short.
    EXPECT_THROW(FirmwareImage::Load(Bytes(287, 0)), ImageError);
    EXPECT_THROW(FirmwareImage::Load({}), ImageError);

    Bytes image = pack::SampleFirmware(1000, 1);
    ScrambleHeader(image, BiosHeader::Make(1, 0, 1001, 0, ""));
    try {
        FirmwareImage::Load(image);
        FAIL() << "a header claiming more than the block holds must be refused";
    } catch (const ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("1001"), std::string::npos) << e.what();
    }
    // The limit is inclusive: 1000 bytes claimed in a 1000-byte block is fine. The same buffer can
    // be scrambled again because the keys were not touched.
    ScrambleHeader(image, BiosHeader::Make(1, 0, 1000, 0, ""));
    EXPECT_NO_THROW(FirmwareImage::Load(image));
}

}  // namespace
}  // namespace brennix

namespace brennix {
namespace {

// What the packer can never have made is refused where a packed image is expected.
TEST(Image, LoadPackedRefusesWhatThePackerNeverMakes) {
    struct Case {
        BiosHeader header;
        bool fromFile;
        bool accepted;
    };
    // Control characters in the text are refused whatever fromFile says, while a program size of
    // zero is refused only with fromFile set. 0x00100000 counts as zero, since its one set bit
    // lies above the low twenty.
    const Case cases[] = {
        {BiosHeader::Make(1, 0, 1000, 0, "Demo firmware"), true, true},
        {BiosHeader::Make(1, 0, 1000, 0, "Gr\xFC\xDF\x80\xFF"), true, true},
        {BiosHeader::Make(1, 0, 1000, 0, "\x1B[2J"), true, false},
        {BiosHeader::Make(1, 0, 1000, 0, "\x1B[2J"), false, false},
        {BiosHeader::Make(1, 0, 1000, 0, "tab\tin"), true, false},
        {BiosHeader::Make(1, 0, 1000, 0, "del\x7F"), false, false},
        // After the NUL the field is not read.
        {BiosHeader::Make(1, 0, 1000, 0, std::string("ok\0\x1B", 4)), true, true},
        {BiosHeader::Make(1, 0, 0, 0, "empty"), true, false},
        {BiosHeader::Make(1, 0, 0, 0, "empty"), false, true},
        {BiosHeader::Make(1, 0, 0x00100000, 0, "bits 20-31 only"), true, false},
    };
    for (const Case& c : cases) {
        Bytes block = pack::SampleFirmware(1000, 9);
        ScrambleHeader(block, c.header);
        if (c.accepted) {
            EXPECT_NO_THROW(FirmwareImage::LoadPacked(block, c.fromFile)) << c.header.InfoText();
        } else {
            EXPECT_THROW(FirmwareImage::LoadPacked(block, c.fromFile), ImageError)
                << c.header.InfoText();
        }
        EXPECT_NO_THROW(FirmwareImage::Load(block)) << "the window's loading stays as it was";
    }
}

}  // namespace
}  // namespace brennix
