#pragma once
#include <cstdint>
#include <span>

namespace brennix {

// The firmware image built into the executable: read-only, alive for the whole run.
std::span<const std::uint8_t> EmbeddedImageBlock();

}  // namespace brennix
