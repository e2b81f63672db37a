/*
 * Reads, writes and describes the header of a firmware image, which is stored scrambled with bytes
 * of the same block as its key. Load checks the size, unscrambles the header and compares the
 * program size with the block; LoadPacked adds stricter checks on top. The text functions work on
 * the unscrambled header, and problems found in an image are thrown as ImageError.
 */
#include "brennix/update/Image.h"

#include <cstdio>

#include "brennix/config/BrennixConfig.h"
#include "brennix/text/Cp1252.h"
#include "brennix/text/Printable.h"
#include "brennix/update/UpdateTexts.h"

namespace brennix {
namespace {

// `value` in upper-case hex, at least `digits` of them.
std::string Hex(std::uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(value));
    return buf;
}

}  // namespace
namespace {

constexpr std::size_t kKeyA = 192;
constexpr std::size_t kKeyB = 208;
constexpr std::size_t kKeyC = 224;

// Keeps the scrambling arithmetic modulo 256: 1 - 3 wraps as unsigned and is cut to 0xFE, which
// adding 3 turns back into 1.
std::uint8_t U8(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }

}  // namespace

std::string BiosHeader::InfoText() const {
    std::string out;
    // A text that fills the whole field has no NUL, so the field size must end the loop as well.
    for (std::size_t k = 0; k < kInfoTextSize && raw[16 + k] != 0; ++k) {
        out += static_cast<char>(raw[16 + k]);
    }
    return out;
}

BiosHeader BiosHeader::Make(std::uint8_t major, std::uint8_t minor, std::uint32_t imageSize,
                            std::uint32_t tag, const std::string& infoCp1252) {
    BiosHeader h;
    h.raw[4] = major;
    h.raw[5] = minor;
    // Both numbers are stored lowest byte first: 0x00012345 becomes 45 23 01 00.
    for (int k = 0; k < 4; ++k) {
        h.raw[8 + k] = U8(imageSize >> (8 * k));
        h.raw[12 + k] = U8(tag >> (8 * k));
    }
    // A longer text is cut at the field size without an error.
    for (std::size_t k = 0; k < kInfoTextSize && k < infoCp1252.size(); ++k) {
        h.raw[16 + k] = static_cast<std::uint8_t>(infoCp1252[k]);
    }
    return h;
}

void RequireHeaderRoom(std::size_t size) {
    if (size < kMinImageSize) {
        throw ImageError(Fill(Text(UpdateText::kTooSmall),
                              {std::to_string(size), std::to_string(kMinImageSize)}));
    }
}

// Undoes the steps of ScrambleHeader in reverse order, with each addition and subtraction swapped.
// A change to one function needs its mirror image in the other.
BiosHeader UnscrambleHeader(std::span<const std::uint8_t> block) {
    RequireHeaderRoom(block.size());
    BiosHeader h;
    for (unsigned i = 0; i < kHeaderSize; ++i) {
        unsigned x = block[kHeaderOffset + i] ^ block[kKeyC + i];
        x = U8(x + i + config::kHeaderK1);
        x ^= block[kKeyB + i];
        x = U8(x - (i + config::kHeaderK2));
        x ^= block[kKeyA + i];
        h.raw[i] = U8(x);
    }
    return h;
}

// The key bytes must already have their final values in the block: changing them afterwards makes
// the stored header decode to something else.
void ScrambleHeader(std::span<std::uint8_t> block, const BiosHeader& header) {
    RequireHeaderRoom(block.size());
    for (unsigned i = 0; i < kHeaderSize; ++i) {
        unsigned x = header.raw[i] ^ block[kKeyA + i];
        x = U8(x + (i + config::kHeaderK2));
        x ^= block[kKeyB + i];
        x = U8(x - i - config::kHeaderK1);
        x ^= block[kKeyC + i];
        block[kHeaderOffset + i] = U8(x);
    }
}

std::string TitleText(const BiosHeader& header) {
    // The version is in hex here but in decimal in the two texts below: a minor version of 0x1A
    // shows as 1A here and as 26 there.
    return Fill(Text(UpdateText::kTitle), {Hex(header.VerMajor(), 1), Hex(header.VerMinor(), 1)});
}

std::string VersionLabelText(const BiosHeader& header) {
    // A tag of 0x1234ABCD is shown as two halves, 1234 and ABCD; of the image size only the low 16
    // bits appear.
    return Fill(Text(UpdateText::kVersionLabel),
                {std::to_string(header.VerMajor()), std::to_string(header.VerMinor()),
                 Hex(header.ImageTag() >> 16, 4), Hex(header.ImageTag() & 0xFFFF, 4),
                 Hex(header.ImageSize() & 0xFFFF, 4)});
}

std::string ImageSummaryText(const BiosHeader& header) {
    return Fill(Text(UpdateText::kSummary),
                {std::to_string(header.VerMajor()), std::to_string(header.VerMinor()),
                 Hex(header.ImageTag(), 8), Printable(Cp1252ToUtf8(header.InfoText())),
                 std::to_string(header.ProgramSize())});
}

// Goes through Load, not LoadPacked, so an image with nothing to program still gets a summary.
// Only ImageError becomes text; other exceptions pass through.
std::string ImageSummaryOrWhy(std::span<const std::uint8_t> block) {
    try {
        return ImageSummaryText(FirmwareImage::Load(block).Header());
    } catch (const ImageError& e) {
        return Fill(Text(UpdateText::kUnusable), {Printable(e.what())});
    }
}

FirmwareImage FirmwareImage::Load(std::span<const std::uint8_t> block) {
    FirmwareImage image;
    image.header_ = UnscrambleHeader(block);
    image.block_ = block;
    // A program that fills the block exactly is accepted.
    if (image.ProgramSize() > block.size()) {
        throw ImageError(Fill(Text(UpdateText::kClaimsMore),
                              {std::to_string(image.ProgramSize()), std::to_string(block.size())}));
    }
    return image;
}

}  // namespace brennix

namespace brennix {

FirmwareImage FirmwareImage::LoadPacked(std::span<const std::uint8_t> block, bool fromFile) {
    FirmwareImage image = Load(block);
    // The raw Windows-1252 text is checked, before any display conversion could escape such
    // characters.
    if (HasControlCharacter(image.header_.InfoText())) {
        throw ImageError(Text(UpdateText::kControlCharacters));
    }
    // An empty program is refused only when `fromFile` is set; otherwise the caller gets an image
    // whose ProgramSize is 0.
    if (fromFile && image.ProgramSize() == 0) {
        throw ImageError(Text(UpdateText::kNothingToProgram));
    }
    return image;
}

}  // namespace brennix
