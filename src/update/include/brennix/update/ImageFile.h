#pragma once
// Reading an image or firmware file without trusting its size.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace brennix {

// A file that cannot be opened or read.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file, read up to maxBytes + 1 bytes: a longer file (or a device
// that never ends) is refused without being read further. Throws FileError,
// or ImageError for a file too large to be an image.
std::vector<std::uint8_t> ReadFileBounded(const std::string& path, std::size_t maxBytes);

}  // namespace brennix
