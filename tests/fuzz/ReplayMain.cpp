// Runs a fuzz target once over each file of the given directories (or files),
// so the seed corpus is replayed as an ordinary test without libFuzzer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// libFuzzer never passes a null pointer, not even for the empty input.
const std::uint8_t kNoBytes[1] = {};

bool Run(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return false;
    }
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    // Named first: an abort inside the target leaves this as the last line.
    std::fprintf(stderr, "%s\n", file.string().c_str());
    LLVMFuzzerTestOneInput(bytes.empty() ? kNoBytes : bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // libFuzzer always tries the empty input too.
    LLVMFuzzerTestOneInput(kNoBytes, 0);
    std::size_t count = 0;
    for (int k = 1; k < argc; ++k) {
        const fs::path arg = argv[k];
        std::vector<fs::path> files;
        if (fs::is_directory(arg)) {
            for (const auto& entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(arg);
        }
        for (const auto& file : files) {
            if (!Run(file)) return 1;
            ++count;
        }
    }
    // A wrong path must not pass as a replay of nothing.
    if (count == 0) {
        std::fprintf(stderr, "no inputs found\n");
        return 1;
    }
    std::fprintf(stderr, "replayed %zu inputs\n", count);
    return 0;
}
