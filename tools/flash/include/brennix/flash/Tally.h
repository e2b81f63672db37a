#pragma once
// What a run keeps of the units that have ended, for its exit code and the
// table at its end. A station under --watch runs for weeks: it keeps totals
// by result, the units that did not pass and the last units, each up to a
// fixed number, so that its memory does not grow with the shift.
#include <cstddef>
#include <deque>
#include <vector>

#include "brennix/flash/Report.h"

namespace brennix::flash {

class Tally {
public:
    // The units that did not pass, and the last ones whatever their result,
    // that a bounded tally keeps.
    static constexpr std::size_t kNotPassedKept = 200;
    static constexpr std::size_t kLastKept = 50;

    // Unbounded keeps every unit: a run on given ports has as many as it was given.
    explicit Tally(bool bounded) : bounded_(bounded) {}

    // A unit's last attempt; `order` is its place among the units started.
    void Add(const Attempt& last, std::size_t order);

    std::size_t Units() const { return units_; }
    std::size_t Count(UnitResult result) const { return counts_[static_cast<int>(result)]; }
    // The units kept, in the order they were started.
    std::vector<Attempt> Kept() const;
    // Units counted but no longer listed.
    std::size_t NotKept() const;

private:
    struct Entry {
        std::size_t order;
        Attempt attempt;
    };
    bool bounded_;
    std::size_t units_ = 0;
    std::size_t counts_[4] = {};
    std::vector<Entry> notPassed_;
    std::deque<Entry> last_;  // bounded: the rest, most recent last
};

// The table of the units kept, and a line for those that are counted only.
std::string TallyTable(const Tally& tally);

}  // namespace brennix::flash
