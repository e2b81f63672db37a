/*
 * Counts what happens to the units a station updates and writes the figures as Prometheus text.
 * MetricsFile takes events under m_, passes them to StationFigures and sets due_; its own thread
 * in Run waits for that, has StationFigures::Text render the figures through Exposition and hands
 * the result to the write callback with the lock released. Changes that come between two writes go
 * out together in the next one, at least every_ after the last, until Close asks for a final
 * write. LabelNameProblem checks a label's name before it is used.
 */
#include "brennix/flash/Metrics.h"

#include <algorithm>
#include <cstdio>

#include "brennix/flash/FlashTexts.h"
#include "brennix/flash/Report.h"
#include "brennix/text/Printable.h"
#include "brennix/update/UpdateTexts.h"

namespace brennix::flash {
namespace {

// The names of UnitResult as the figures' `result` label gives them, in its order.
constexpr const char* kResultNames[] = {"ok", "failed", "not_opened", "cancelled"};
constexpr std::size_t kResults = std::size(kResultNames);

// Labels that the figures or the scrape already give.
constexpr const char* kOwnLabels[] = {"station", "result",        "step", "le",
                                      "version", "image_version", "job",  "instance"};

// The enum's own number is the index into units_, durations_ and kResultNames, which works only
// while UnitResult counts up from 0 in the order of those names.
std::size_t ResultIndex(const Attempt& a) { return static_cast<std::size_t>(ResultOf(a)); }

// A label's value: valid UTF-8 without controls, with the format's three escapes.
std::string LabelValue(const std::string& raw) {
    std::string out;
    for (const char c : Printable(raw)) {
        // The backslash goes in before the character it guards: a"b comes out as a\"b. Printable
        // runs first, so a backslash in its result is doubled as well.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string Number(double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3f", value);
    return buf;
}

// %g drops trailing zeros, so the bounds read 0.5, 1 and 300 as le values.
std::string Bound(double value) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%g", value);
    return buf;
}

// The text, family by family; every series carries the station's labels first.
class Exposition {
public:
    explicit Exposition(const StationFacts& facts) {
        common_ = "station=\"" + LabelValue(facts.station) + "\"";
        for (const auto& [key, value] : facts.labels) {
            common_ += "," + key + "=\"" + LabelValue(value) + "\"";
        }
    }
    void Family(const char* name, const char* type, const char* help) {
        out_ += std::string("# HELP ") + name + " " + help + "\n";
        out_ += std::string("# TYPE ") + name + " " + type + "\n";
    }
    void Sample(const std::string& name, const std::string& labels, const std::string& value) {
        out_ += name + "{" + common_ + (labels.empty() ? "" : "," + labels) + "} " + value + "\n";
    }
    void Sample(const std::string& name, const std::string& labels, std::uint64_t value) {
        Sample(name, labels, std::to_string(value));
    }
    std::string Take() { return std::move(out_); }

private:
    std::string common_;
    std::string out_;
};

}  // namespace

// Returns an empty string for a name that fits, else the message to show. Names starting with two
// underscores are refused because Prometheus keeps them for itself: _a1 passes, 1a and __a do not.
std::string LabelNameProblem(const std::string& key) {
    const auto word = [](char c, bool first) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
               (!first && c >= '0' && c <= '9');
    };
    bool fits = !key.empty() && word(key[0], true) && key.rfind("__", 0) != 0;
    for (std::size_t i = 1; fits && i < key.size(); ++i) fits = word(key[i], false);
    if (!fits) return Fill(Text(FlashText::kLabelNotName), {key});
    const bool own = std::any_of(std::begin(kOwnLabels), std::end(kOwnLabels),
                                 [&](const char* l) { return key == l; });
    return own ? Fill(Text(FlashText::kLabelTaken), {key}) : std::string();
}

const std::vector<double>& StationFigures::DurationBuckets() {
    // From a failure at the start to the largest image behind a slow adapter.
    static const std::vector<double> buckets = {0.5, 1, 2, 5, 10, 20, 30, 60, 90, 120, 180, 300};
    return buckets;
}

void StationFigures::UnitStarted() { ++started_; }

// One call an attempt, whatever its result. Attempts, retries, pages and durations count each of
// them; what follows the check of a.final counts a unit once, at its last attempt.
void StationFigures::AttemptEnded(const Attempt& a, std::uint32_t pagesWritten) {
    const std::size_t result = ResultIndex(a);
    ++attempts_;
    if (a.attempt > 1) ++retries_;
    pages_ += pagesWritten;
    Duration& d = durations_[result];
    const auto& bounds = DurationBuckets();
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        // Buckets are cumulative, as a Prometheus histogram needs: 7 seconds adds one to each
        // bucket from 10 to 300 and none to 0.5, 1, 2 and 5. An attempt over 300 seconds is in no
        // bucket, only in count and sum; Text gives count as +Inf.
        if (a.seconds <= bounds[i]) ++d.buckets[i];
    }
    ++d.count;
    d.sum += a.seconds;
    if (!a.final) return;
    ++ended_;
    ++units_[result];
    // The end is the start plus the duration: a start at 1000500 ms and 2.25 seconds give 1002.75.
    const double at = static_cast<double>(a.started.toMSecsSinceEpoch()) / 1000 + a.seconds;
    // Units may end in another order than their calls arrive, so the later time wins and the
    // timestamp does not go back.
    lastUnit_ = std::max(lastUnit_.value_or(at), at);
    if (ResultOf(a) == UnitResult::kOk) lastSuccess_ = std::max(lastSuccess_.value_or(at), at);
    if (ResultOf(a) != UnitResult::kFailed) return;
    const std::string step = StepName(a);
    const auto known = std::find_if(failedAt_.begin(), failedAt_.end(),
                                    [&](const auto& kv) { return kv.first == step; });
    if (known != failedAt_.end()) {
        ++known->second;
    } else {
        failedAt_.emplace_back(step, 1);
    }
}

std::string StationFigures::Text(const StationFacts& facts) const {
    Exposition e(facts);
    e.Family("brennix_flash_units_total", "counter", "Units whose last attempt ended, by result.");
    for (std::size_t r = 0; r < kResults; ++r) {
        e.Sample("brennix_flash_units_total", std::string("result=\"") + kResultNames[r] + "\"",
                 units_[r]);
    }
    // Every step a unit can fail at is there from the start, so that a
    // rate over it has a beginning.
    std::vector<std::pair<std::string, std::uint64_t>> steps = {{kStepNotStarted, 0}};
    for (const StepRow& s : kSteps) {
        // A unit whose port did not open is not a failed one.
        if (s.step != UpdateStep::kOpen) steps.emplace_back(s.name, 0);
    }
    // Counts found here replace the zeros. A step whose name is not among the seeded ones is added
    // at the end and not lost, so the failures still add up to the failed units.
    for (const auto& failed : failedAt_) {
        const auto known = std::find_if(steps.begin(), steps.end(),
                                        [&](const auto& kv) { return kv.first == failed.first; });
        if (known != steps.end()) {
            known->second = failed.second;
        } else {
            steps.push_back(failed);
        }
    }
    e.Family("brennix_flash_unit_failures_total", "counter",
             "Failed units by the step at which their last attempt failed.");
    for (const auto& [step, n] : steps) {
        e.Sample("brennix_flash_unit_failures_total", "step=\"" + LabelValue(step) + "\"", n);
    }
    e.Family("brennix_flash_attempts_total", "counter",
             "Attempts at updating a unit, retries included: one a record.");
    e.Sample("brennix_flash_attempts_total", "", attempts_);
    e.Family("brennix_flash_retries_total", "counter", "Attempts after the first of a unit.");
    e.Sample("brennix_flash_retries_total", "", retries_);
    e.Family("brennix_flash_pages_written_total", "counter",
             "256-byte pages written and acknowledged by the units.");
    e.Sample("brennix_flash_pages_written_total", "", pages_);
    e.Family("brennix_flash_update_duration_seconds", "histogram",
             "How long attempts took, from opening the port to closing it, by result.");
    const auto& bounds = DurationBuckets();
    for (std::size_t r = 0; r < kResults; ++r) {
        const Duration& d = durations_[r];
        const std::string result = std::string("result=\"") + kResultNames[r] + "\"";
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            e.Sample("brennix_flash_update_duration_seconds_bucket",
                     result + ",le=\"" + Bound(bounds[i]) + "\"", d.buckets[i]);
        }
        e.Sample("brennix_flash_update_duration_seconds_bucket", result + ",le=\"+Inf\"", d.count);
        e.Sample("brennix_flash_update_duration_seconds_sum", result, Number(d.sum));
        e.Sample("brennix_flash_update_duration_seconds_count", result, d.count);
    }
    e.Family("brennix_flash_units_in_progress", "gauge",
             "Units begun whose last attempt has not ended.");
    // The min keeps the unsigned difference from wrapping to a huge number if more units have
    // ended than were started.
    e.Sample("brennix_flash_units_in_progress", "", started_ - std::min(started_, ended_));
    // Absent until there is one: no unit yet is not a unit in 1970.
    if (lastUnit_) {
        e.Family("brennix_flash_last_unit_timestamp_seconds", "gauge",
                 "When the last unit ended, in seconds since the epoch.");
        e.Sample("brennix_flash_last_unit_timestamp_seconds", "", Number(*lastUnit_));
    }
    if (lastSuccess_) {
        e.Family("brennix_flash_last_success_timestamp_seconds", "gauge",
                 "When the last unit was updated, in seconds since the epoch.");
        e.Sample("brennix_flash_last_success_timestamp_seconds", "", Number(*lastSuccess_));
    }
    e.Family("brennix_flash_start_time_seconds", "gauge",
             "When the station started, in seconds since the epoch.");
    e.Sample("brennix_flash_start_time_seconds", "", Number(facts.startTime));
    e.Family("brennix_flash_build_info", "gauge",
             "The station's version and the version of the image it writes; always 1.");
    e.Sample("brennix_flash_build_info",
             "version=\"" + LabelValue(facts.version) + "\",image_version=\"" +
                 LabelValue(facts.imageVersion) + "\"",
             1);
    return e.Take();
}

// Starts the thread at once, and Run uses the lock, the flags and the callbacks from its first
// moment. Members are initialized in the order the class declares them, so writer_ has to be
// declared after all that Run touches.
MetricsFile::MetricsFile(StationFacts facts, Writer write,
                         std::function<void(const std::string&)> onFailure,
                         std::chrono::milliseconds every)
    : facts_(std::move(facts)),
      write_(std::move(write)),
      onFailure_(std::move(onFailure)),
      every_(every),
      writer_([this] { Run(); }) {}

MetricsFile::~MetricsFile() { Close(); }

void MetricsFile::UnitStarted() {
    {
        std::lock_guard lock(m_);
        figures_.UnitStarted();
        due_ = true;
    }
    wake_.notify_all();
}

void MetricsFile::AttemptEnded(const Attempt& attempt, std::uint32_t pagesWritten) {
    {
        std::lock_guard lock(m_);
        figures_.AttemptEnded(attempt, pagesWritten);
        due_ = true;
    }
    wake_.notify_all();
}

void MetricsFile::Round() {
    {
        std::lock_guard lock(m_);
        due_ = true;
    }
    wake_.notify_all();
}

// Has the thread write what is still due and waits for it to end. joinable is false after the
// first join, so the destructor may call this again after an explicit Close.
void MetricsFile::Close() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

void MetricsFile::Run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_);
    std::optional<Clock::time_point> last;
    for (;;) {
        // The next write waits for the figures to change and for its turn;
        // a close writes what there is at once.
        wake_.wait(lock, [&] { return due_ || closing_; });
        if (!closing_ && last) {
            // Only a close cuts this wait short; further events just change the figures and go out
            // in the next text.
            wake_.wait_until(lock, *last + every_, [&] { return closing_; });
        }
        // Taken before the lock is released: a Close that comes during the write leaves this
        // false, so the loop goes round again and writes whatever became due meanwhile.
        const bool lastWord = closing_;
        if (!due_ && lastWord) return;
        const std::string text = figures_.Text(facts_);
        // Cleared while the lock is still held, so an event during the write sets it again. The
        // write itself runs unlocked, or UnitStarted and AttemptEnded would block for as long as
        // it lasts.
        due_ = false;
        lock.unlock();
        const std::optional<std::string> failure = write_(text);
        last = Clock::now();
        lock.lock();
        // Only the first failure is reported in the life of the object; later writes are still
        // tried. The callback runs without the lock, so it does not hold up threads that report
        // events.
        if (failure && !failed_) {
            failed_ = true;
            lock.unlock();
            if (onFailure_) onFailure_(*failure);
            lock.lock();
        }
        if (lastWord) return;
    }
}

}  // namespace brennix::flash
