#pragma once
#include <cstdint>
#include <span>

#include "brennix/config/BrennixConfig.h"

namespace brennix {

// Reflected CRC-16, register starting at 0, no final XOR. The device checks the
// access word with the same polynomial.
constexpr std::uint16_t Crc16(std::span<const std::uint8_t> data,
                              std::uint16_t poly = config::kCrcPoly) {
    std::uint16_t reg = 0;
    for (std::uint8_t byte : data) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 1u) ? static_cast<std::uint16_t>((reg >> 1) ^ poly)
                             : static_cast<std::uint16_t>(reg >> 1);
        }
    }
    return reg;
}

}  // namespace brennix
