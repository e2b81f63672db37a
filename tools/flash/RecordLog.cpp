#include "RecordLog.h"

#include <system_error>

#include "StartFailure.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/flash/FlashTexts.h"

namespace brennix::flash {

RecordLog::RecordLog(LogTarget target, std::function<void(const std::string&)> onFailure,
                     std::function<void()> onReopened)
    : target_(std::move(target)), onReopened_(std::move(onReopened)) {
    if (target_.fd < 0) return;
    try {
        writer_.emplace(SerialWriter<std::string>::Hooks{
            [this](const std::string& record) { return Write(record); },
            {},
            std::move(onFailure),
            {}});
    } catch (const std::system_error& e) {
        CloseOutputFile(target_.fd);
        throw StartFailure(Text(FlashText::kNoLogThread), e.code().message());
    }
}

RecordLog::~RecordLog() {
    if (writer_) writer_->Close();
    CloseOutputFile(target_.fd);
}

void RecordLog::Add(std::string record) {
    if (writer_) writer_->Post(std::move(record));
}

void RecordLog::Drain() {
    if (writer_) writer_->Drain();
}

bool RecordLog::Failed() const { return writer_ && writer_->Failed(); }

std::optional<std::string> RecordLog::Write(const std::string& record) {
    if (std::optional<std::string> moved = FollowName()) return moved;
    return AppendRecordLine(target_.fd, record);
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
