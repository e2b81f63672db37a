#include "brennix/link/Frame.h"

#include <cstdio>

namespace brennix::frame {

std::vector<std::uint8_t> Encode(std::uint8_t sequence, std::uint8_t code,
                                 std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(payload.size() + kOverhead);
    bytes.insert(bytes.end(), {kStart, sequence, static_cast<std::uint8_t>(payload.size() & 0xFF),
                               static_cast<std::uint8_t>(payload.size() >> 8), code, kMarker});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(Checksum(bytes.data(), bytes.size()));
    return bytes;
}

std::uint32_t Le32(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint16_t Le16(std::span<const std::uint8_t> bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string text;
    char digits[4];
    for (const std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        if (!text.empty()) text += ' ';
        text += digits;
    }
    return text;
}

}  // namespace brennix::frame
