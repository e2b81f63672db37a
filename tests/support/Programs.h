#pragma once
// Where the programs under test lie: where they were built, or in the folder
// that BRENNIX_TEST_PROGRAMS names, when the tests run from a copy (as an
// ordinary user, from a folder that user can enter).
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace brennix::test {

inline const char* Program(const char* built) {
    const char* folder = std::getenv("BRENNIX_TEST_PROGRAMS");
    if (folder == nullptr || *folder == '\0') return built;
    static std::mutex m;
    static std::map<std::string, std::string> paths;
    std::lock_guard lock(m);
    const std::string path = built;
    const std::string name = path.substr(path.find_last_of("/\\") + 1);
    return paths.try_emplace(path, std::string(folder) + "/" + name).first->second.c_str();
}

}  // namespace brennix::test
