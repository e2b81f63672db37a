#include "brennix/link/ComIo.h"

#include <cstdio>
#include <vector>

namespace brennix {

std::string ErrorText(int code) {
    switch (code) {
        case link_result::kCorrupted: return "RECEIVE DATA CORRUPTED";
        case link_result::kNoAnswer: return "NO ANSWER";
        case link_result::kWrongSequence: return "WRONG SEQUENCE";
        case link_result::kWrongChecksum: return "WRONG CHECKSUM";
        case frame::kStatusUnknownCommand: return "UNKNOWN COMMAND";
        case frame::kStatusUnknownFunction: return "UNKNOWN FUNCTION";
        case frame::kStatusParameterCount: return "WRONG PARAMETER COUNT";
        case frame::kStatusCrypt: return "CRYPT ERROR";
        case frame::kStatusRange: return "VALUE/RANGE ERROR";
        default: break;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(code));
    return buf;
}

TComIo::TComIo(ISerialPort& port) : port_(port) {}

void TComIo::SetPortNameSource(std::function<std::string()> source) {
    portName_ = std::move(source);
}

void TComIo::SetObserver(LinkObserver* observer) { observer_ = observer; }

void TComIo::OpenPort(std::int32_t baud) {
    ClosePort();
    const std::string name = portName_ ? portName_() : std::string();
    port_.Open(name, baud);
    if (observer_) observer_->PortOpened();
}

void TComIo::ClosePort() {
    if (!port_.IsOpen()) return;
    port_.Close();
    if (observer_) observer_->PortClosed();
}

bool TComIo::IsOpen() const { return port_.IsOpen(); }

void TComIo::BeginRequest(std::uint8_t command) {
    requestCommand_ = command;
    requestLength_ = 0;
}

bool TComIo::Append(const std::uint8_t* data, std::size_t count) {
    // A request that would overrun the frame is left as it was.
    if (count > requestData_.size() - requestLength_) return false;
    std::copy(data, data + count, requestData_.begin() + requestLength_);
    requestLength_ += static_cast<std::uint32_t>(count);
    return true;
}

bool TComIo::AddValue(Width width, std::uint32_t value) {
    std::size_t count = 0;
    switch (width) {
        case Width::kByte: count = 1; break;
        case Width::kWord: count = 2; break;
        case Width::kLong: count = 4; break;
    }
    if (count == 0) return false;  // a selector outside the three widths
    std::uint8_t bytes[4];
    for (std::size_t k = 0; k < count; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return Append(bytes, count);
}

bool TComIo::AddBytes(const std::uint8_t* data, std::uint16_t count) {
    return count == 0 || Append(data, count);
}

void TComIo::SendFrame(std::uint8_t command, const std::uint8_t* payload, std::uint16_t length) {
    ++txSequence_;
    const std::vector<std::uint8_t> out =
        frame::Encode(txSequence_, command, std::span<const std::uint8_t>(payload, length));
    // Stale bytes of an earlier exchange must never be taken for this reply.
    port_.Purge();
    port_.Write(out);
    if (observer_) observer_->FrameSent(out);
}

int TComIo::ReceiveInto(int firstByteTimeoutMs, std::vector<std::uint8_t>& seen) {
    auto next = [&](int timeoutMs) {
        const int b = port_.ReadByte(timeoutMs);
        if (b >= 0) seen.push_back(static_cast<std::uint8_t>(b));
        return b;
    };

    replyStored_ = 0;
    int b = next(firstByteTimeoutMs);
    if (b != frame::kStart) return link_result::kNoAnswer;
    std::uint8_t sum = frame::kStart;

    if ((b = next(kFollowByteWaitMs)) < 0) return link_result::kCorrupted;
    replySequence_ = static_cast<std::uint8_t>(b);
    if (replySequence_ != txSequence_) return link_result::kWrongSequence;
    sum ^= replySequence_;

    if ((b = next(kFollowByteWaitMs)) < 0) return link_result::kCorrupted;
    replyLength_ = static_cast<std::uint16_t>(b);
    sum ^= static_cast<std::uint8_t>(b);

    if ((b = next(kFollowByteWaitMs)) < 0) return link_result::kCorrupted;
    replyLength_ = static_cast<std::uint16_t>(replyLength_ + 256 * b);
    sum ^= static_cast<std::uint8_t>(b);

    if ((b = next(kFollowByteWaitMs)) < 0) return link_result::kCorrupted;
    replyStatus_ = static_cast<std::uint8_t>(b);
    sum ^= replyStatus_;

    if ((b = next(kFollowByteWaitMs)) != frame::kMarker) return link_result::kWrongChecksum;
    sum ^= frame::kMarker;

    // More payload than the buffer holds cannot be a reply of ours.
    if (replyLength_ > replyData_.size()) return link_result::kCorrupted;
    for (std::uint16_t k = 0; k < replyLength_; ++k) {
        if ((b = next(kFollowByteWaitMs)) < 0) return link_result::kCorrupted;
        replyData_[k] = static_cast<std::uint8_t>(b);
        replyStored_ = k + 1u;
        sum ^= replyData_[k];
    }

    if ((b = next(kFollowByteWaitMs)) != sum) return link_result::kWrongChecksum;
    return replyLength_;
}

int TComIo::ReceiveFrame(int firstByteTimeoutMs) {
    std::vector<std::uint8_t> seen;
    const int result = ReceiveInto(firstByteTimeoutMs, seen);
    if (observer_) observer_->FrameReceived(seen, result);
    return result;
}

Reply TComIo::Transact(int firstByteTimeoutMs) {
    SendFrame(requestCommand_, requestData_.data(), static_cast<std::uint16_t>(requestLength_));
    const int received = ReceiveFrame(firstByteTimeoutMs);
    if (received < 0) return {received, {}};
    return {replyStatus_, ReplyData()};
}

}  // namespace brennix
