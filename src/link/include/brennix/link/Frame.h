#pragma once
// Wire format shared by the updater and the device simulator.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "brennix/config/BrennixConfig.h"

namespace brennix::frame {

inline constexpr std::uint8_t kStart = 0x1B;
inline constexpr std::uint8_t kMarker = 0x0E;
inline constexpr std::size_t kHeaderSize =
    6;                                       // start, sequence, length (2), command/status, marker
inline constexpr std::size_t kOverhead = 7;  // header plus checksum
inline constexpr std::size_t kMaxRequestPayload = 267;
inline constexpr std::size_t kMaxReplyPayload = 268;

// The one function of the CPU identifier command (the commands: Commands.h).
inline constexpr std::uint8_t kCpuIdFunction = 0x3A;

// Device statuses with a text of their own.
inline constexpr std::uint8_t kStatusUnknownCommand = 0xC0;
inline constexpr std::uint8_t kStatusUnknownFunction = 0xC1;
inline constexpr std::uint8_t kStatusParameterCount = 0xC2;
inline constexpr std::uint8_t kStatusCrypt = 0xC3;
inline constexpr std::uint8_t kStatusRange = 0xC4;

// Flash layout as the updater addresses it.
inline constexpr std::uint32_t kFlashBase = 0x08002000;
inline constexpr std::uint32_t kPageSize = 256;
inline constexpr std::uint32_t kEraseBlockSize = 1024;

// Link speeds.
inline constexpr std::int32_t kUpdateBaud = config::kUpdateBaud;  // 4681728
inline constexpr std::int32_t kIdleBaud = 9600;

// The one encoder of the wire format, for the updater's requests and the
// simulated device's replies alike: start, sequence, length (LE16), command
// or status, marker, payload, checksum.
std::vector<std::uint8_t> Encode(std::uint8_t sequence, std::uint8_t code,
                                 std::span<const std::uint8_t> payload);

// Little-endian fields of a payload.
std::uint32_t Le32(std::span<const std::uint8_t> bytes);
std::uint16_t Le16(std::span<const std::uint8_t> bytes);

// "1B 01 00 00 F2 0E E6": bytes as the logs and traces show them.
std::string Hex(std::span<const std::uint8_t> bytes);

// XOR of all bytes before the checksum; the XOR of a whole valid frame is 0.
inline std::uint8_t Checksum(const std::uint8_t* bytes, std::size_t count) {
    std::uint8_t x = 0;
    for (std::size_t k = 0; k < count; ++k) x ^= bytes[k];
    return x;
}

}  // namespace brennix::frame
