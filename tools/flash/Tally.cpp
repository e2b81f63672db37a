#include "brennix/flash/Tally.h"

#include <algorithm>

#include "brennix/flash/FlashTexts.h"

namespace brennix::flash {

void Tally::Add(const Attempt& last, std::size_t order) {
    const UnitResult result = ResultOf(last);
    ++units_;
    ++counts_[static_cast<int>(result)];
    if (!bounded_) {
        last_.push_back({order, last});
        return;
    }
    if (result != UnitResult::kOk && notPassed_.size() < kNotPassedKept) {
        notPassed_.push_back({order, last});
        return;
    }
    last_.push_back({order, last});
    if (last_.size() > kLastKept) last_.pop_front();
}

std::vector<Attempt> Tally::Kept() const {
    std::vector<const Entry*> entries;
    entries.reserve(notPassed_.size() + last_.size());
    for (const Entry& e : notPassed_) entries.push_back(&e);
    for (const Entry& e : last_) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(),
              [](const Entry* a, const Entry* b) { return a->order < b->order; });
    std::vector<Attempt> out;
    out.reserve(entries.size());
    for (const Entry* e : entries) out.push_back(e->attempt);
    return out;
}

std::size_t Tally::NotKept() const { return units_ - notPassed_.size() - last_.size(); }

std::string TallyTable(const Tally& tally) {
    const std::vector<Attempt> kept = tally.Kept();
    if (kept.empty()) return {};
    std::string out = SummaryTable(kept);
    if (const std::size_t more = tally.NotKept(); more > 0) {
        out += Fill(Text(FlashText::kNotListed), {std::to_string(more)}) + "\n";
    }
    return out;
}

}  // namespace brennix::flash
