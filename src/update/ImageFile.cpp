#include "brennix/update/ImageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "brennix/text/Printable.h"
#include "brennix/update/UpdateTexts.h"

namespace brennix {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

[[noreturn]] void CannotRead(const std::string& path, int code) {
    throw FileError(Fill(Text(UpdateText::kCannotRead), {Printable(path), std::strerror(code)}));
}

// "a FIFO" for a file that is not a regular one; empty for one that is, or
// that cannot be looked at (opening it then says why).
const char* NotRegular(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code error;
    switch (fs::status(path, error).type()) {
        case fs::file_type::fifo:
            return Text(UpdateText::kKindFifo);
        case fs::file_type::character:
        case fs::file_type::block:
            return Text(UpdateText::kKindDevice);
        case fs::file_type::socket:
            return Text(UpdateText::kKindSocket);
        case fs::file_type::directory:
            return Text(UpdateText::kKindFolder);
        default:
            return "";
    }
}

}  // namespace

std::vector<std::uint8_t> ReadFileBounded(const std::string& path, std::size_t maxBytes,
                                          FileKinds kinds) {
    if (kinds == FileKinds::kRegularOnly) {
        if (const std::string kind = NotRegular(path); !kind.empty()) {
            throw FileError(Fill(Text(UpdateText::kNotAFile), {Printable(path), kind}));
        }
    }
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) CannotRead(path, errno ? errno : ENOENT);

    std::vector<std::uint8_t> data;
    constexpr std::size_t kChunk = std::size_t{64} * 1024;
    std::size_t have = 0;
    // Grows by chunks, so a short file costs no more memory than it holds.
    while (have <= maxBytes) {
        const std::size_t want = std::min(kChunk, maxBytes + 1 - have);
        data.resize(have + want);
        const std::size_t got = std::fread(data.data() + have, 1, want, file.get());
        have += got;
        if (got < want) {
            if (std::ferror(file.get())) CannotRead(path, errno ? errno : EIO);
            break;
        }
    }
    data.resize(have);
    if (have > maxBytes) {
        throw FileTooLarge(
            Fill(Text(UpdateText::kTooLarge), {Printable(path), std::to_string(maxBytes)}));
    }
    return data;
}

}  // namespace brennix
