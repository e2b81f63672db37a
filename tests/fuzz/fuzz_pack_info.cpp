// DescribeImage on arbitrary bytes, as `brennix-pack info` on an arbitrary file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "FuzzCheck.h"
#include "brennix/update/Image.h"
#include "brennix/pack/Packer.h"
#include "TextShape.h"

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

    if (size < brennix::kMinImageSize) {
        FUZZ_CHECK(!described);
        return 0;
    }
    const auto header = brennix::UnscrambleHeader(block);
    FUZZ_CHECK(described == (header.ProgramSize() <= size));
    if (described) FUZZ_CHECK(!text.empty() && text.back() == '\n');
    return 0;
}
