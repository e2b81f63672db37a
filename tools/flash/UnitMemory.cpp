#include "UnitMemory.h"

#include <fstream>
#include <sstream>

#include "brennix/cli/OutputFile.h"
#include "brennix/flash/FlashTexts.h"

namespace brennix::flash {
namespace {

// One line a unit: "CPUID SHA256".
constexpr const char* kFileName = "written";

}  // namespace

UnitMemory::UnitMemory(const std::string& folder, std::string sha256,
                       std::function<void(const std::string&)> onFailure)
    : path_(folder + "/" + kFileName),
      sha256_(std::move(sha256)),
      onFailure_(std::move(onFailure)) {
    if (std::string why = MakeFolders(folder); !why.empty()) {
        failed_ = true;
        if (onFailure_) onFailure_(why);
        return;
    }
    std::ifstream in(path_);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string cpu, sha;
        if (fields >> cpu >> sha && sha == sha256_) before_.insert(cpu);
    }
    // The file stays as it is until this run has met a unit: a station that
    // is stopped again at once forgets nothing.
}

bool UnitMemory::WrittenBefore(const std::string& cpuId) const { return before_.count(cpuId) != 0; }

void UnitMemory::Written(const std::string& identity, const std::string& cpuId) {
    std::lock_guard lock(m_);
    present_[identity] = cpuId;
    Keep();
}

void UnitMemory::Left(const std::string& identity) {
    std::lock_guard lock(m_);
    if (present_.erase(identity) != 0) Keep();
}

void UnitMemory::Keep() {
    if (failed_) return;
    // The units in the fixture now: one from before that this run has not met
    // again is not there any more, or is met again and written in anew.
    std::set<std::string> cpus;
    for (const auto& [identity, cpu] : present_) cpus.insert(cpu);
    std::string text;
    for (const std::string& cpu : cpus) text += cpu + " " + sha256_ + "\n";
    if (std::optional<std::string> why = ReplaceWhole(path_, text)) {
        failed_ = true;
        if (onFailure_) onFailure_(*why);
    }
}

}  // namespace brennix::flash
