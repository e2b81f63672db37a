#include "brennix/pack/Packer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "brennix/cli/ParseUnsigned.h"
#include "brennix/pack/PackTexts.h"
#include "brennix/text/Cp1252.h"
#include "brennix/text/Printable.h"

namespace brennix::pack {
namespace {

unsigned ParseByte(std::string_view part, std::string_view whole) {
    const auto value = ParseUnsigned(part, 10, 0, UINT32_MAX);
    if (!value) throw PackError(Fill(Text(PackText::kBadVersion), {whole}));
    if (*value > 255) throw PackError(Fill(Text(PackText::kVersionPartOver), {part}));
    return static_cast<unsigned>(*value);
}

std::string Hex32(std::uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

std::size_t Utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

Version ParseVersion(std::string_view text) {
    const auto dot = text.find('.');
    if (dot == std::string_view::npos) {
        throw PackError(Fill(Text(PackText::kBadVersion), {text}));
    }
    return {static_cast<std::uint8_t>(ParseByte(text.substr(0, dot), text)),
            static_cast<std::uint8_t>(ParseByte(text.substr(dot + 1), text))};
}

std::uint32_t ParseTag(std::string_view text) {
    // Eight digits at most, leading zeros and all.
    const bool prefixed = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const auto value = text.size() - (prefixed ? 2 : 0) <= 8
                           ? ParseUnsigned(text, 16, 0, UINT32_MAX)
                           : std::nullopt;
    if (!value) throw PackError(Fill(Text(PackText::kBadTag), {text}));
    return static_cast<std::uint32_t>(*value);
}

std::string EncodeInfo(std::string_view utf8) {
    const auto encoded = Utf8ToCp1252(utf8);
    if (!encoded) {
        throw PackError(Fill(Text(PackText::kInfoNotCp1252), {Printable(utf8)}));
    }
    if (encoded->size() > kInfoTextSize) {
        throw PackError(Fill(Text(PackText::kInfoTooLong),
                             {Printable(utf8), std::to_string(Utf8Length(utf8))}));
    }
    if (encoded->find('\0') != std::string::npos) {
        throw PackError(Text(PackText::kInfoNul));
    }
    // They would travel to every terminal and window that shows the image.
    if (HasControlCharacter(*encoded)) {
        throw PackError(Fill(Text(PackText::kInfoControl), {Printable(utf8)}));
    }
    return *encoded;
}

std::optional<HeaderAreaUse> FindHeaderAreaUse(std::span<const std::uint8_t> firmware) {
    if (firmware.size() < kMinImageSize) return std::nullopt;
    const auto area = firmware.subspan(kHeaderOffset, kHeaderSize);
    const auto differing = [&](std::uint8_t blank) {
        return static_cast<std::size_t>(std::count_if(
            area.begin(), area.end(), [blank](std::uint8_t b) { return b != blank; }));
    };
    // Measured against the blank value most bytes have: a few stray bytes in
    // erased flash are reported as those few.
    HeaderAreaUse use;
    use.blank = differing(0x00) < differing(0xFF) ? 0x00 : 0xFF;
    for (std::size_t k = kHeaderOffset; k < kMinImageSize; ++k) {
        if (firmware[k] == use.blank) continue;
        if (use.count++ == 0) use.first = k;
        use.last = k;
    }
    if (use.count == 0) return std::nullopt;
    return use;
}

std::vector<std::uint8_t> BuildImage(std::span<const std::uint8_t> firmware, Version version,
                                     std::uint32_t tag, const std::string& infoCp1252) {
    try {
        RequireHeaderRoom(firmware.size());
    } catch (const ImageError& e) {
        throw PackError(e.what());
    }
    if (firmware.size() > kMaxFirmwareSize) {
        throw PackError(Fill(Text(PackText::kFirmwareTooLarge),
                             {std::to_string(firmware.size()), std::to_string(kMaxFirmwareSize)}));
    }
    if (infoCp1252.size() > kInfoTextSize) throw PackError(Text(PackText::kInfoOver16));
    std::vector<std::uint8_t> image(firmware.begin(), firmware.end());
    const auto header = BiosHeader::Make(
        version.major, version.minor, static_cast<std::uint32_t>(firmware.size()), tag, infoCp1252);
    ScrambleHeader(image, header);
    return image;
}

std::string DescribeImage(std::span<const std::uint8_t> block) {
    // What the flasher would refuse is no image, and its fields would be noise.
    const BiosHeader h = FirmwareImage::LoadPacked(block, true).Header();
    std::string out;
    const auto line = [&out](PackText row, std::initializer_list<std::string_view> blanks) {
        out += Fill(Text(row), blanks) + "\n";
    };
    line(PackText::kShowVersion, {std::to_string(h.VerMajor()), std::to_string(h.VerMinor())});
    line(PackText::kShowSize, {Hex32(h.ProgramSize()), std::to_string(h.ProgramSize())});
    if (h.ImageSize() != h.ProgramSize()) line(PackText::kShowSizeBits, {Hex32(h.ImageSize())});
    line(PackText::kShowTag, {Hex32(h.ImageTag())});
    // The info text comes from the file: whatever it holds must not steer the terminal.
    const std::string info = Printable(Cp1252ToUtf8(h.InfoText()));
    line(PackText::kShowInfo, {info});
    line(PackText::kShowTitle, {TitleText(h)});
    line(PackText::kShowLabel1, {VersionLabelText(h)});
    line(PackText::kShowLabel2, {info});
    if (block.size() > h.ProgramSize()) {
        line(PackText::kShowTrailing, {std::to_string(block.size() - h.ProgramSize())});
    }
    return out;
}

std::vector<std::uint8_t> SampleFirmware(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t x = seed ? seed : 0x9E3779B9u;
    for (auto& b : out) {
        // xorshift32: fixed output for a given seed on every platform.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    // Firmware meant for packing leaves the header's room blank.
    for (std::size_t k = kHeaderOffset; k < std::min(size, kMinImageSize); ++k) out[k] = 0xFF;
    return out;
}

std::string EmbedSource(std::span<const std::uint8_t> block) {
    FirmwareImage::LoadPacked(block, false);  // refuse what the program could not use
    std::string out =
        "// Generated by brennix-pack embed; do not edit.\n"
        "#include <cstdint>\n#include <span>\n\n"
        "namespace brennix {\nnamespace {\nalignas(16) const std::uint8_t kImage[] = {\n";
    char buf[8];
    for (std::size_t k = 0; k < block.size(); ++k) {
        std::snprintf(buf, sizeof buf, "%u,", block[k]);
        out += buf;
        if (k % 32 == 31) out += '\n';
    }
    out +=
        "\n};\n}  // namespace\n\n"
        "std::span<const std::uint8_t> EmbeddedImageBlock() { return kImage; }\n\n"
        "}  // namespace brennix\n";
    return out;
}

}  // namespace brennix::pack
