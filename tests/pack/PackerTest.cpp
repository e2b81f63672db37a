#include <gtest/gtest.h>


#include "brennix/pack/Packer.h"

namespace brennix::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Packer, ParsesVersionTagAndInfo) {
    EXPECT_EQ(ParseVersion("1.10").major, 1);
    EXPECT_EQ(ParseVersion("1.10").minor, 10);
    EXPECT_EQ(ParseVersion("255.0").major, 255);
    EXPECT_EQ(ParseTag("0x20261215"), 0x20261215u);
    EXPECT_EQ(ParseTag("deadBEEF"), 0xDEADBEEFu);
    EXPECT_EQ(ParseTag("0XFF"), 0xFFu);
    EXPECT_EQ(EncodeInfo("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"), "Gr\xFC\xDF" "e \x80");
    EXPECT_EQ(EncodeInfo("0123456789ABCDEF"), "0123456789ABCDEF");
}

TEST(Packer, RefusesBadFields) {
    const char* versions[] = {"256.0", "1.256", "1", "1.", ".1", "a.b", "1.2.3", "-1.2", " 1.2", ""};
    for (const char* v : versions) EXPECT_THROW(ParseVersion(v), PackError) << v;
    const char* tags[] = {"0x123456789", "xyz", "0x", "", "12 34", "-1", "0x-1", "1g"};
    for (const char* t : tags) EXPECT_THROW(ParseTag(t), PackError) << t;
    const char* infos[] = {"0123456789ABCDEFG", "\xCE\xA9mega", "\xF0\x9F\x98\x80", "\xFF",
                           "\x1B[31mred",     "tab\there",      "bell\a",           "del\x7F"};
    for (const char* i : infos) EXPECT_THROW(EncodeInfo(i), PackError) << i;
}

TEST(Packer, RefusesFirmwareOfTheWrongSize) {
    for (std::size_t size : {0, 287, 1048576}) {
        EXPECT_THROW(BuildImage(Bytes(size, 1), {1, 0}, 0, ""), PackError) << size;
    }
    EXPECT_EQ(BuildImage(Bytes(288, 1), {1, 0}, 0, "").size(), 288u);
    const auto biggest = BuildImage(Bytes(1048575, 1), {1, 0}, 0, "");
    EXPECT_EQ(FirmwareImage::Load(biggest).ProgramSize(), 1048575u);
}

TEST(Packer, DescribesWhatItBuilt) {
    const auto image = BuildImage(SampleFirmware(40000, 1), {1, 10}, 0x20261215, "Demo");
    const std::string text = DescribeImage(image);
    for (const char* part : {"Version:   1.10", "ImageSize: 0x00009C40 (40000 bytes to program)",
                             "ImageTag:  0x20261215", "Title:     Brennix-Update v1.A",
                             "Label 1:   Version 1.10 (2026-1215-9C40)", "Label 2:   Demo"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
    EXPECT_THROW(DescribeImage(Bytes(100, 0)), ImageError);
}

TEST(Packer, SampleFirmwareIsDeterministic) {
    EXPECT_EQ(SampleFirmware(1000, 5), SampleFirmware(1000, 5));
    EXPECT_NE(SampleFirmware(1000, 5), SampleFirmware(1000, 6));
}

}  // namespace
}  // namespace brennix::pack
