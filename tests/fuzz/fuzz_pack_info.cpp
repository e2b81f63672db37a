// DescribeImage on arbitrary bytes, as `brennix-pack info` on an arbitrary file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "TextShape.h"
#include "brennix/pack/Packer.h"
#include "brennix/update/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> block(data, size);

    // Any exception other than ImageError escapes and fails the input.
    bool described = false;
    std::string text;
    try {
        text = brennix::pack::DescribeImage(block);
        described = true;
    } catch (const brennix::ImageError& e) {
        text = e.what();
    }

    // Both the description and the error are printed with %s: they must be
    // UTF-8 and must not stop early at a NUL.
    FUZZ_CHECK(brennix::fuzz::IsValidUtf8(text));
    FUZZ_CHECK(text.find('\0') == std::string::npos);

    // Described exactly when brennix-flash --image would take the file.
    bool packed = true;
    try {
        brennix::FirmwareImage::LoadPacked(block, true);
    } catch (const brennix::ImageError&) {
        packed = false;
    }
    FUZZ_CHECK(described == packed);
    if (!described) {
        FUZZ_CHECK(text.find("Version:") == std::string::npos);  // no field before a refusal
        return 0;
    }
    FUZZ_CHECK(!text.empty() && text.back() == '\n');

    // One size, the bytes to program, in both bases.
    const auto header = brennix::UnscrambleHeader(block);
    const auto at = text.find("\nImageSize: ");
    FUZZ_CHECK(at != std::string::npos);
    brennix::fuzz::Scanner s(std::string_view(text).substr(at + 12));
    std::uint32_t hex = 0;
    std::uint32_t decimal = 0;
    FUZZ_CHECK(s.Literal("0x") && s.Hex(8, 8, hex) && s.Literal(" (") && s.Decimal(7, decimal) &&
               s.Literal(" bytes to program)\n"));
    FUZZ_CHECK(hex == header.ProgramSize() && decimal == header.ProgramSize());
    FUZZ_CHECK((text.find("bits 20-31 set") != std::string::npos) ==
               (header.ImageSize() != header.ProgramSize()));
    FUZZ_CHECK((text.find("\nTrailing:  " + std::to_string(size - header.ProgramSize()) +
                          " bytes follow") != std::string::npos) == (size > header.ProgramSize()));
    return 0;
}
