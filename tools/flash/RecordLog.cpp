#include "RecordLog.h"

#include <system_error>

#include "StartFailure.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/flash/FlashTexts.h"

namespace brennix::flash {

RecordLog::RecordLog(LogTarget target, std::function<void(const std::string&)> onFailure,
                     std::function<void()> onReopened)
    : target_(std::move(target)),
      onFailure_(std::move(onFailure)),
      onReopened_(std::move(onReopened)) {
    if (target_.fd < 0) return;
    try {
        writer_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        CloseOutputFile(target_.fd);
        throw StartFailure(Text(FlashText::kNoLogThread), e.code().message());
    }
}

RecordLog::~RecordLog() {
    {
        std::lock_guard lock(m_);
        closing_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    CloseOutputFile(target_.fd);
}

void RecordLog::Add(std::string record) {
    if (target_.fd < 0) return;
    {
        std::lock_guard lock(m_);
        queue_.push_back(std::move(record) + '\n');
        ++added_;
    }
    wake_.notify_all();
}

void RecordLog::Drain() {
    std::unique_lock lock(m_);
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
        std::optional<std::string> failure = FollowName();
        if (!failure) failure = AppendWhole(target_.fd, record);
        if (!failure && !SyncToDisk(target_.fd)) failure = Text(FlashText::kNotOnDisk);
        bool first = false;
        {
            std::lock_guard lock(m_);
            if (failure) {
                first = !failed_;
                failed_ = true;
            }
            ++done_;
        }
        if (first && onFailure_) onFailure_(*failure);
        drained_.notify_all();
    }
}

std::optional<std::string> RecordLog::FollowName() {
    if (IsSameFile(target_.fd, target_.path)) return std::nullopt;
    OutputFile now = OpenOutputFile(target_.path, OutputMode::kAppend, target_.inputs);
    if (!now) return now.problem;
    CloseOutputFile(target_.fd);
    target_.fd = now.fd;
    if (onReopened_) onReopened_();
    return std::nullopt;
}

}  // namespace brennix::flash
