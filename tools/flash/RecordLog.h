#pragma once
// The log of records, written by one thread in the order the records were
// handed over: a record that does not fit is cut back before the next one is
// written, so units that end together never tear a line or glue two.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace brennix::flash {

class RecordLog {
public:
    // `fd`: open for appending, or -1 for no log. `onFailure` is told the
    // system's words for the first record that could not be kept.
    RecordLog(int fd, std::function<void(const std::string&)> onFailure);
    ~RecordLog();
    RecordLog(const RecordLog&) = delete;
    RecordLog& operator=(const RecordLog&) = delete;

    // One record, without its line end; returns at once.
    void Add(std::string record);
    // Returns once every record handed over so far is written, or was refused.
    void Drain();
    // A record could not be kept.
    bool Failed() const;

private:
    void Run();

    const int fd_;
    const std::function<void(const std::string&)> onFailure_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<std::string> queue_;
    std::size_t added_ = 0;
    std::size_t done_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::thread writer_;
};

}  // namespace brennix::flash
