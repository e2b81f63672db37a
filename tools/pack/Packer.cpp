#include "brennix/pack/Packer.h"

#include <charconv>
#include <cstdio>

#include "brennix/text/Cp1252.h"
#include "brennix/text/Printable.h"

namespace brennix::pack {
namespace {

unsigned ParseByte(std::string_view part, std::string_view whole) {
    unsigned value = 0;
    const auto* end = part.data() + part.size();
    const auto [ptr, ec] = std::from_chars(part.data(), end, value);
    if (part.empty() || ec != std::errc() || ptr != end) {
        throw PackError("Version '" + std::string(whole) + "' is not MAJOR.MINOR in decimal");
    }
    if (value > 255) {
        throw PackError("Version part " + std::string(part) + " is over 255");
    }
    return value;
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
        throw PackError("Version '" + std::string(text) + "' is not MAJOR.MINOR in decimal");
    }
    return {static_cast<std::uint8_t>(ParseByte(text.substr(0, dot), text)),
            static_cast<std::uint8_t>(ParseByte(text.substr(dot + 1), text))};
}

std::uint32_t ParseTag(std::string_view text) {
    std::string_view digits = text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto* end = digits.data() + digits.size();
    const auto [ptr, ec] = std::from_chars(digits.data(), end, value, 16);
    if (digits.empty() || digits.size() > 8 || ec != std::errc() || ptr != end) {
        throw PackError("Tag '" + std::string(text) + "' is not a 32-bit hexadecimal value");
    }
    return value;
}

std::string EncodeInfo(std::string_view utf8) {
    const auto encoded = Utf8ToCp1252(utf8);
    if (!encoded) {
        throw PackError("Info text '" + Printable(utf8) +
                        "' has characters that Windows-1252 cannot represent");
    }
    if (encoded->size() > kInfoTextSize) {
        throw PackError("Info text '" + Printable(utf8) + "' has " +
                        std::to_string(Utf8Length(utf8)) + " characters; at most 16 fit");
    }
    if (encoded->find('\0') != std::string::npos) {
        throw PackError("Info text must not contain a NUL character");
    }
    // They would travel to every terminal and window that shows the image.
    if (HasControlCharacter(*encoded)) {
        throw PackError("Info text '" + Printable(utf8) + "' holds control characters");
    }
    return *encoded;
}

std::vector<std::uint8_t> BuildImage(std::span<const std::uint8_t> firmware, Version version,
                                     std::uint32_t tag, const std::string& infoCp1252) {
    try {
        RequireHeaderRoom(firmware.size());
    } catch (const ImageError& e) {
        throw PackError(e.what());
    }
    if (firmware.size() > kMaxFirmwareSize) {
        throw PackError("The firmware has " + std::to_string(firmware.size()) +
                        " bytes; at most " + std::to_string(kMaxFirmwareSize) + " fit");
    }
    if (infoCp1252.size() > kInfoTextSize) throw PackError("Info text longer than 16 characters");
    std::vector<std::uint8_t> image(firmware.begin(), firmware.end());
    const auto header = BiosHeader::Make(version.major, version.minor,
                                         static_cast<std::uint32_t>(firmware.size()), tag,
                                         infoCp1252);
    ScrambleHeader(image, header);
    return image;
}

std::string DescribeImage(std::span<const std::uint8_t> block) {
    const BiosHeader h = UnscrambleHeader(block);
    char buf[256];
    std::string out;
    std::snprintf(buf, sizeof buf, "Version:   %u.%u\n", h.VerMajor(), h.VerMinor());
    out += buf;
    std::snprintf(buf, sizeof buf, "ImageSize: 0x%08X (%u bytes to program)\n", h.ImageSize(),
                  h.ProgramSize());
    out += buf;
    std::snprintf(buf, sizeof buf, "ImageTag:  0x%08X\n", h.ImageTag());
    out += buf;
    // The info text comes from the file: whatever it holds must not steer the terminal.
    const std::string info = Printable(Cp1252ToUtf8(h.InfoText()));
    out += "InfoText:  " + info + "\n";
    out += "Title:     " + TitleText(h) + "\n";
    out += "Label 1:   " + VersionLabelText(h) + "\n";
    out += "Label 2:   " + info + "\n";
    // After the fields, so that a broken image still shows what it claims.
    if (h.ProgramSize() > block.size()) {
        throw ImageError(out + "The image header claims " + std::to_string(h.ProgramSize()) +
                         " bytes to program, but the image holds only " +
                         std::to_string(block.size()));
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
    out += "\n};\n}  // namespace\n\n"
           "std::span<const std::uint8_t> EmbeddedImageBlock() { return kImage; }\n\n"
           "}  // namespace brennix\n";
    return out;
}

}  // namespace brennix::pack
