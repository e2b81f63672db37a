#pragma once
// What a station remembers across its restarts (an upgrade, a boot): the
// units it wrote that are still in the fixture, by CPU identifier and the
// image's SHA-256, in a small file of its state folder. A unit found in its
// slot when the station starts again, holding the image it would write, is
// not written again; a changed image is written. The memory holds only
// units that are still there: one that left and comes back is a new unit.
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace brennix::flash {

class UnitMemory {
public:
    // `folder`: the station's own (made when missing); `sha256`: the image
    // this run writes. `onFailure` is told, once, why the file could not be
    // read or kept; the station goes on without it.
    UnitMemory(const std::string& folder, std::string sha256,
               std::function<void(const std::string&)> onFailure);

    // A unit found in its slot when the station started holds this run's
    // image already: written by this station before.
    bool WrittenBefore(const std::string& cpuId) const;
    // The unit on `identity` now holds this run's image.
    void Written(const std::string& identity, const std::string& cpuId);
    // The unit on `identity` left the fixture.
    void Left(const std::string& identity);

private:
    void Keep();  // with m_ held: the file anew

    const std::string path_;
    const std::string sha256_;
    const std::function<void(const std::string&)> onFailure_;
    std::set<std::string> before_;  // CPU ids from the file, for this image
    mutable std::mutex m_;
    std::map<std::string, std::string> present_;  // identity → CPU id
    bool failed_ = false;
};

}  // namespace brennix::flash
