#pragma once
// The firmware image and its scrambled 32-byte header at offset 256.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "brennix/link/Frame.h"

namespace brennix {

inline constexpr std::size_t kHeaderOffset = 256;
inline constexpr std::size_t kHeaderSize = 32;
inline constexpr std::size_t kMinImageSize = kHeaderOffset + kHeaderSize;  // 288
inline constexpr std::uint32_t kImageSizeMask = 0xFFFFF;                   // bits 0-19
inline constexpr std::size_t kInfoTextSize = 16;
// No image holds more bytes than its header can ask to program.
inline constexpr std::size_t kMaxImageSize = kImageSizeMask;  // 1,048,575

class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BiosHeader {
    std::array<std::uint8_t, kHeaderSize> raw{};

    std::uint8_t VerMajor() const { return raw[4]; }
    std::uint8_t VerMinor() const { return raw[5]; }
    std::uint32_t ImageSize() const { return Le32(8); }
    std::uint32_t ImageTag() const { return Le32(12); }
    // The number of bytes to program; the upper bits of ImageSize are not ours.
    std::uint32_t ProgramSize() const { return ImageSize() & kImageSizeMask; }
    // Windows-1252 bytes up to the first NUL or the end of the field.
    std::string InfoText() const;

    static BiosHeader Make(std::uint8_t major, std::uint8_t minor, std::uint32_t imageSize,
                           std::uint32_t tag, const std::string& infoCp1252);

private:
    std::uint32_t Le32(std::size_t at) const {
        return raw[at] | (raw[at + 1] << 8) | (raw[at + 2] << 16) |
               (static_cast<std::uint32_t>(raw[at + 3]) << 24);
    }
};

// Throws ImageError when a block of `size` bytes cannot carry the header.
void RequireHeaderRoom(std::size_t size);

// The header as stored in a block of at least 288 bytes, unscrambled.
BiosHeader UnscrambleHeader(std::span<const std::uint8_t> block);
// Writes `header` scrambled into block[256..287]; the key bytes 192..255 are the block's own.
void ScrambleHeader(std::span<std::uint8_t> block, const BiosHeader& header);

// "Brennix-Update v1.A": the version in hexadecimal.
std::string TitleText(const BiosHeader& header);
// "Version 1.10 (1234-ABCD-9C40)": the version in decimal, tag and size in hexadecimal.
std::string VersionLabelText(const BiosHeader& header);
// "version 1.10, tag 1234ABCD, info "Demo", 40000 bytes": for --version, escaped.
std::string ImageSummaryText(const BiosHeader& header);
// The summary of the image in `block`, or "unusable (why)" when it cannot be loaded.
std::string ImageSummaryOrWhy(std::span<const std::uint8_t> block);

// A loaded image: a read-only view on a block that outlives it, and its header.
class FirmwareImage {
public:
    // Throws ImageError when the block cannot hold the header or is shorter
    // than the header says.
    static FirmwareImage Load(std::span<const std::uint8_t> block);
    // Load, and also refuse what the packer can never have made: an info text
    // with control characters, and, for an image from a file, nothing to program.
    static FirmwareImage LoadPacked(std::span<const std::uint8_t> block, bool fromFile);

    std::span<const std::uint8_t> Block() const { return block_; }
    const BiosHeader& Header() const { return header_; }
    std::uint32_t ProgramSize() const { return header_.ProgramSize(); }
    // The pages an update writes: a part of one at the end is a whole one.
    std::uint32_t PageCount() const {
        return (ProgramSize() + frame::kPageSize - 1) / frame::kPageSize;
    }

private:
    std::span<const std::uint8_t> block_;
    BiosHeader header_;
};

}  // namespace brennix
