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

// A file longer than the reader takes; it says so in an image's words, which
// a reader of other files replaces with its own.
class FileTooLarge : public FileError {
public:
    using FileError::FileError;
};

// What may be read: anything that reads (a pipe, a device), or regular files
// only, for inputs that a FIFO would hold up for ever and a device never end.
enum class FileKinds { kAny, kRegularOnly };

// The whole file, read up to maxBytes + 1 bytes: a longer file (or a device
// that never ends) is refused without being read further, with FileTooLarge.
// Throws FileError, naming what the file is when it is of a kind not asked for.
std::vector<std::uint8_t> ReadFileBounded(const std::string& path, std::size_t maxBytes,
                                          FileKinds kinds = FileKinds::kAny);

}  // namespace brennix
