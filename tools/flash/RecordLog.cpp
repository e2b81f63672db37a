/*
 * Hands records from callers to one writing thread, so that Add does not wait for the disk. Add
 * puts a line into queue_ and Run takes it out, both under m_, and the write and sync happen with
 * the lock released. Drain compares added_ with done_, which counts refused records too.
 */
#include "RecordLog.h"

#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/flash/FlashTexts.h"

namespace brennix::flash {

RecordLog::RecordLog(int fd, std::function<void(const std::string&)> onFailure)
    : fd_(fd), onFailure_(std::move(onFailure)) {
    if (fd_ >= 0) writer_ = std::thread([this] { Run(); });
}

RecordLog::~RecordLog() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
    }
    wake_.notify_all();
    // Run returns only on an empty queue, so records still queued here are written before the join
    // ends.
    if (writer_.joinable()) writer_.join();
}

void RecordLog::Add(std::string record) {
    if (fd_ < 0) return;
    {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(record) + '\n');
        ++added_;
    }
    wake_.notify_all();
}

void RecordLog::Drain() {
    std::unique_lock lock(m_);
    // Fixed on entry: records added during the wait do not prolong it.
    const std::size_t target = added_;
    drained_.wait(lock, [&] { return done_ >= target; });
}

bool RecordLog::Failed() const {
    std::lock_guard lock(m_);
    return failed_;
}

void RecordLog::Run() {
    for (;;) {
        std::string record;
        {
            std::unique_lock lock(m_);
            wake_.wait(lock, [&] { return !queue_.empty() || closing_; });
            if (queue_.empty()) return;
            record = std::move(queue_.front());
            queue_.pop_front();
        }
        // Each record whole and on the disk before the next one is begun.
        std::optional<std::string> failure = AppendWhole(fd_, record);
        if (!failure && !SyncToDisk(fd_)) failure = Text(FlashText::kNotOnDisk);
        bool first = false;
        {
            std::lock_guard lock(m_);
            if (failure) {
                first = !failed_;
                failed_ = true;
            }
            ++done_;
        }
        // Called without m_, so the callback may itself call Failed().
        if (first && onFailure_) onFailure_(*failure);
        drained_.notify_all();
    }
}

}  // namespace brennix::flash
