#pragma once
// A station's figures for Prometheus: counted as attempts end, kept in a file
// in Prometheus's text format that the node exporter's textfile collector
// reads. The records are the truth; the figures are a view of them, and a
// file that cannot be written never stops the station.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "brennix/record/Record.h"

namespace brennix::flash {

// What labels every series and what does not change while the station runs.
struct StationFacts {
    std::string station;
    std::vector<std::pair<std::string, std::string>> labels;  // fields named as labels
    std::string version;                                      // the program's
    std::string imageVersion;
    double startTime = 0;  // seconds since the epoch
};

// Why `key` cannot be a label of the figures, or empty when it can.
std::string LabelNameProblem(const std::string& key);

// The figures of one run of a station.
class StationFigures {
public:
    // The upper bounds of the update-duration histogram's buckets, in seconds.
    static const std::vector<double>& DurationBuckets();

    void UnitStarted();
    // An attempt whose record was kept; `pagesWritten` are the pages that
    // this attempt itself got acknowledged.
    void AttemptEnded(const Attempt& attempt, std::uint32_t pagesWritten);
    // The whole file, in Prometheus's text format.
    std::string Text(const StationFacts& facts) const;

private:
    struct Duration {
        std::vector<std::uint64_t> buckets = std::vector<std::uint64_t>(DurationBuckets().size());
        std::uint64_t count = 0;
        double sum = 0;
    };
    std::uint64_t started_ = 0;
    std::uint64_t ended_ = 0;
    std::uint64_t units_[4] = {};                                  // by UnitResult
    std::vector<std::pair<std::string, std::uint64_t>> failedAt_;  // by step, in step order
    std::uint64_t attempts_ = 0;
    std::uint64_t retries_ = 0;
    std::uint64_t pages_ = 0;
    Duration durations_[4];  // by UnitResult of the attempt
    std::optional<double> lastUnit_;
    std::optional<double> lastSuccess_;
};

// Keeps the figures' file: written at once when it begins, then again after
// attempts and watch rounds, at most once a second, and a last time when it
// is closed; by a thread of its own, so that no unit waits for the disk.
class MetricsFile {
public:
    // Writes the whole text, or says why it could not.
    using Writer = std::function<std::optional<std::string>(const std::string& text)>;
    // `onFailure` hears the first failure only: it is said once.
    MetricsFile(StationFacts facts, Writer write,
                std::function<void(const std::string& why)> onFailure,
                std::chrono::milliseconds every = std::chrono::seconds(1));
    ~MetricsFile();
    MetricsFile(const MetricsFile&) = delete;
    MetricsFile& operator=(const MetricsFile&) = delete;

    void UnitStarted();
    void AttemptEnded(const Attempt& attempt, std::uint32_t pagesWritten);
    // A watch round: the file is written again, figures changed or not, so
    // that its age tells that the station is alive.
    void Round();
    // Writes the last figures now and ends the writer.
    void Close();

private:
    void Run();

    const StationFacts facts_;
    const Writer write_;
    const std::function<void(const std::string&)> onFailure_;
    const std::chrono::milliseconds every_;
    std::mutex m_;
    std::condition_variable wake_;
    StationFigures figures_;
    bool due_ = true;  // the file does not show the figures as they are
    bool closing_ = false;
    bool failed_ = false;
    std::thread writer_;
};

}  // namespace brennix::flash
