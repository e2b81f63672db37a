#pragma once
// Making and reading packed firmware images.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/update/Image.h"

namespace brennix::pack {

class PackError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMaxFirmwareSize = kImageSizeMask;  // 1,048,575

struct Version {
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
};

// "MAJOR.MINOR", each 0..255 in decimal.
Version ParseVersion(std::string_view text);
// A 32-bit hexadecimal value, with or without 0x.
std::uint32_t ParseTag(std::string_view text);
// UTF-8 text of at most 16 characters, all in Windows-1252; returns Windows-1252.
std::string EncodeInfo(std::string_view utf8);

// Firmware bytes in 256..287, where the header goes, that are not blank.
struct HeaderAreaUse {
    std::size_t first = 0;  // offsets in the firmware
    std::size_t last = 0;
    std::size_t count = 0;
    std::uint8_t blank = 0xFF;  // the blank value that the others differ from
};
// Empty when bytes 256..287 are all 0x00 or all 0xFF, or the firmware ends before 288.
std::optional<HeaderAreaUse> FindHeaderAreaUse(std::span<const std::uint8_t> firmware);

// A copy of the firmware with the scrambled header at offset 256; whatever the
// firmware held in 256..287 is lost.
std::vector<std::uint8_t> BuildImage(std::span<const std::uint8_t> firmware, Version version,
                                     std::uint32_t tag, const std::string& infoCp1252);

// The unscrambled fields, the title and the two label texts, one per line (UTF-8),
// and how many bytes follow the image. Throws ImageError, before describing
// anything, for a block that is no packed image (as brennix-flash --image).
std::string DescribeImage(std::span<const std::uint8_t> block);

// Deterministic stand-in firmware for demos and tests; bytes 256..287 are 0xFF.
std::vector<std::uint8_t> SampleFirmware(std::size_t size, std::uint32_t seed);

// C++ source that embeds the block, read-only, behind brennix::EmbeddedImageBlock().
// Throws ImageError for an image the program could not use.
std::string EmbedSource(std::span<const std::uint8_t> block);

}  // namespace brennix::pack
