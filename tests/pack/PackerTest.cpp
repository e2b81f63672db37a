/*
 * Calls the packing library directly and checks its parts in the order a build uses them: parsing
 * the fields, building the image, finding data in the header area and describing the result, then
 * the sample generator. Bad fields and firmware sizes must throw PackError, while unusable
 * finished images must throw ImageError. The tests share no state, and headers that claim
 * something false are made with ScrambleHeader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "brennix/pack/Packer.h"

namespace brennix::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Packer, ParsesVersionTagAndInfo) {
    EXPECT_EQ(ParseVersion("1.10").major, 1);
    // The minor part is a whole number and not a decimal fraction, so 1.10 is ten and differs from
    // 1.1.
    EXPECT_EQ(ParseVersion("1.10").minor, 10);
    EXPECT_EQ(ParseVersion("255.0").major, 255);
    EXPECT_EQ(ParseTag("0x20261215"), 0x20261215u);
    EXPECT_EQ(ParseTag("deadBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(ParseTag("0XFF"), 0xFFu);
    // UTF-8 goes in and one byte per character comes out; the euro sign as 0x80 is Windows-1252,
    // not Latin-1. The literals are split because a hex escape would otherwise swallow the
    // following letter e.
    EXPECT_EQ(EncodeInfo("Gr\xC3\xBC\xC3\x9F"
                         "e \xE2\x82\xAC"),
              "Gr\xFC\xDF"
              "e \x80");
    EXPECT_EQ(EncodeInfo("0123456789ABCDEF"), "0123456789ABCDEF");
}

TEST(Packer, RefusesBadFields) {
    const char* versions[] = {"256.0", "1.256", "1",    "1.",   ".1",
                              "a.b",   "1.2.3", "-1.2", " 1.2", ""};
    for (const char* v : versions) EXPECT_THROW(ParseVersion(v), PackError) << v;
    // Tags are hex with or without a prefix. Nine digits exceed 32 bits, and the signs matter
    // because the usual C number parsers would accept them.
    const char* tags[] = {"0x123456789", "xyz", "0x", "", "12 34", "-1", "0x-1", "1g"};
    for (const char* t : tags) EXPECT_THROW(ParseTag(t), PackError) << t;
    // In order: 17 characters, two characters the code page lacks, a byte that is not valid UTF-8,
    // and four texts with control characters, including DEL.
    const char* infos[] = {"0123456789ABCDEFG", "\xCE\xA9mega", "\xF0\x9F\x98\x80", "\xFF",
                           "\x1B[31mred",       "tab\there",    "bell\a",           "del\x7F"};
    for (const char* i : infos) EXPECT_THROW(EncodeInfo(i), PackError) << i;
}

TEST(Packer, RefusesFirmwareOfTheWrongSize) {
    // The sizes lie just outside the accepted range of 288 to 1048575, with the empty input added.
    // 1048576 is 2^20 and no longer fits in the 20 bits used for the size.
    for (std::size_t size : {0, 287, 1048576}) {
        EXPECT_THROW(BuildImage(Bytes(size, 1), {1, 0}, 0, ""), PackError) << size;
    }
    EXPECT_EQ(BuildImage(Bytes(288, 1), {1, 0}, 0, "").size(), 288u);
    const auto biggest = BuildImage(Bytes(1048575, 1), {1, 0}, 0, "");
    EXPECT_EQ(FirmwareImage::Load(biggest).ProgramSize(), 1048575u);
}

TEST(Packer, DescribesWhatItBuilt) {
    // 40000 is 0x9C40, which ends Label 1 after the two halves of the tag. The title writes the
    // minor version 10 as the hex digit A, while the other lines keep it decimal.
    const auto image = BuildImage(SampleFirmware(40000, 1), {1, 10}, 0x20261215, "Demo");
    const std::string text = DescribeImage(image);
    for (const char* part : {"Version:   1.10", "ImageSize: 0x00009C40 (40000 bytes to program)",
                             "ImageTag:  0x20261215", "Title:     Brennix-Update v1.A",
                             "Label 1:   Version 1.10 (2026-1215-9C40)", "Label 2:   Demo"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_THROW(DescribeImage(Bytes(100, 0)), ImageError);
}

// Packing puts the header over bytes 256..287: only blank bytes may go unasked.
TEST(Packer, FindsDataWhereTheHeaderGoes) {
    // Takes the bytes by value, so each table row edits a copy of its own.
    const auto with = [](Bytes bytes,
                         std::initializer_list<std::pair<std::size_t, std::uint8_t>> set) {
        for (const auto& [at, value] : set) bytes[at] = value;
        return bytes;
    };
    const struct {
        const char* what;
        Bytes firmware;
        std::optional<HeaderAreaUse> use;
    } cases[] = {
        {"erased", Bytes(1000, 0xFF), std::nullopt},
        {"zeroed", Bytes(288, 0x00), std::nullopt},
        {"data just outside", with(Bytes(1000, 0xFF), {{255, 1}, {288, 1}}), std::nullopt},
        {"too short to hold the header", Bytes(287, 0x12), std::nullopt},
        {"one stray byte", with(Bytes(1000, 0xFF), {{270, 0x00}}),
         HeaderAreaUse{270, 270, 1, 0xFF}},
        {"both ends", with(Bytes(288, 0x00), {{256, 0xFF}, {287, 7}}),
         HeaderAreaUse{256, 287, 2, 0x00}},
        {"no blank byte at all", Bytes(300, 0x5A), HeaderAreaUse{256, 287, 32, 0xFF}},
    };
    // The blank value is whichever of 0x00 and 0xFF fewer bytes differ from. In "both ends" 30 of
    // the 32 bytes are 0x00, so 2 are counted against it; with no blank byte at all the tie goes
    // to 0xFF.
    for (const auto& c : cases) {
        const auto use = FindHeaderAreaUse(c.firmware);
        // Has to be fatal, since the lines below dereference both values.
        ASSERT_EQ(use.has_value(), c.use.has_value()) << c.what;
        if (!use) continue;
        EXPECT_EQ(use->first, c.use->first) << c.what;
        EXPECT_EQ(use->last, c.use->last) << c.what;
        EXPECT_EQ(use->count, c.use->count) << c.what;
        EXPECT_EQ(use->blank, c.use->blank) << c.what;
    }
    // Half 0x00, half 0xFF: 16 bytes differ from either blank value.
    Bytes halves(300, 0x00);
    for (std::size_t k = 272; k < 288; ++k) halves[k] = 0xFF;
    ASSERT_TRUE(FindHeaderAreaUse(halves));
    EXPECT_EQ(FindHeaderAreaUse(halves)->count, 16u);
}

// What `info` prints: refused before any field when the flasher would refuse
// the file, and one size in both bases when it would not.
TEST(Packer, DescribesOnlyWhatTheFlasherAccepts) {
    // Lets the header claim a size that differs from the block, which BuildImage would not
    // produce.
    const auto crafted = [](std::size_t blockSize, std::uint32_t imageSize,
                            const std::string& info) {
        Bytes block = SampleFirmware(blockSize, 3);
        ScrambleHeader(block, BiosHeader::Make(1, 2, imageSize, 0x1234ABCD, info));
        return block;
    };
    // The size is the low 20 bits of its field: 0x3D80B638 leaves 0xB638, or 46648, and 0x00100000
    // leaves 0, so that block has nothing to program.
    const struct {
        const char* what;
        Bytes block;
        std::vector<const char*> says;  // empty: refused
        std::vector<const char*> never;
    } cases[] = {
        {"size exactly the block",
         crafted(46648, 46648, "x"),
         {"ImageSize: 0x0000B638 (46648 bytes to program)\n"},
         {"Trailing", "bits 20-31"}},
        {"bits 20-31 set",
         crafted(46648, 0x3D80B638, "x"),
         {"ImageSize: 0x0000B638 (46648 bytes to program)\n",
          "bits 20-31 set (it holds 0x3D80B638)", "Label 1:   Version 1.2 (1234-ABCD-B638)"},
         {"Trailing"}},
        {"bytes after the image",
         crafted(1300, 1000, "x"),
         {"ImageSize: 0x000003E8 (1000 bytes to program)\n",
          "Trailing:  300 bytes follow the image; they are never sent to a device\n"},
         {"bits 20-31"}},
        {"claims more than it holds", crafted(1000, 1001, "x"), {}, {}},
        {"nothing to program", crafted(1000, 0, "x"), {}, {}},
        {"only bits 20-31", crafted(1000, 0x00100000, "x"), {}, {}},
        {"control characters", crafted(1000, 1000, "\x1B[2J"), {}, {}},
    };
    for (const auto& c : cases) {
        if (c.says.empty()) {
            // Caught by hand to read the message, which must not carry fields described before the
            // refusal. LoadPacked has to refuse the same block, so that both agree.
            try {
                DescribeImage(c.block);
                ADD_FAILURE() << c.what << ": described";
            } catch (const ImageError& e) {
                EXPECT_EQ(std::string(e.what()).find("Version:"), std::string::npos)
                    << c.what << ": " << e.what();
            }
            EXPECT_THROW(FirmwareImage::LoadPacked(c.block, true), ImageError) << c.what;
            continue;
        }
        const std::string text = DescribeImage(c.block);
        for (const char* part : c.says) {
            EXPECT_NE(text.find(part), std::string::npos) << c.what << ": " << part << "\n" << text;
        }
        for (const char* part : c.never) {
            EXPECT_EQ(text.find(part), std::string::npos) << c.what << ": " << part << "\n" << text;
        }
    }
}

TEST(Packer, SampleFirmwareLeavesTheHeaderRoomBlank) {
    // With 270 bytes the header room is cut short, and only 256..269 can be checked.
    for (std::size_t size : {270u, 288u, 40000u}) {
        const Bytes firmware = SampleFirmware(size, 2026);
        ASSERT_EQ(firmware.size(), size);
        for (std::size_t k = 256; k < std::min<std::size_t>(size, 288); ++k) {
            EXPECT_EQ(firmware[k], 0xFF) << size << " at " << k;
        }
        EXPECT_NE(firmware[255], 0xFF) << "the rest stays sample data";
    }
    EXPECT_FALSE(FindHeaderAreaUse(SampleFirmware(40000, 2026)));
}

// The command line tests rely on this when they compare the program's output with a second call
// made in their own process.
TEST(Packer, SampleFirmwareIsDeterministic) {
    EXPECT_EQ(SampleFirmware(1000, 5), SampleFirmware(1000, 5));
    EXPECT_NE(SampleFirmware(1000, 5), SampleFirmware(1000, 6));
}

}  // namespace
}  // namespace brennix::pack
