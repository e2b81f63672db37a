#include "brennix/link/ComIo.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace brennix {

std::string ErrorText(int code) {
    static constexpr struct {
        int code;
        LinkText text;
    } kResults[] = {
        {link_result::kCorrupted, LinkText::kCorrupted},
        {link_result::kNoAnswer, LinkText::kNoAnswer},
        {link_result::kWrongSequence, LinkText::kWrongSequence},
        {link_result::kWrongChecksum, LinkText::kWrongChecksum},
        {frame::kStatusUnknownCommand, LinkText::kUnknownCommand},
        {frame::kStatusUnknownFunction, LinkText::kUnknownFunction},
        {frame::kStatusParameterCount, LinkText::kParameterCount},
        {frame::kStatusCrypt, LinkText::kCrypt},
        {frame::kStatusRange, LinkText::kRange},
    };
    for (const auto& r : kResults) {
        if (r.code == code) return Text(r.text);
    }
    // Any other status, as its number in hex.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(code));
    return buf;
}

TComIo::TComIo(ISerialPort& port) : port_(port) {}

void TComIo::SetPortNameSource(std::function<std::string()> source) {
    portName_ = std::move(source);
}

void TComIo::SetObserver(LinkObserver* observer) { observer_ = observer; }

void TComIo::SetStopRequest(std::function<bool()> stopRequested) {
    stopRequested_ = std::move(stopRequested);
}

PortStatus TComIo::OpenPort(std::int32_t baud) {
    ClosePort();
    const std::string name = portName_ ? portName_() : std::string();
    if (PortStatus failed = port_.Open(name, baud)) return failed;
    if (observer_) observer_->PortOpened();
    return std::nullopt;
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
        case Width::kByte:
            count = 1;
            break;
        case Width::kWord:
            count = 2;
            break;
        case Width::kLong:
            count = 4;
            break;
    }
    if (count == 0) return false;  // a selector outside the three widths
    std::uint8_t bytes[4];
    for (std::size_t k = 0; k < count; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
    return Append(bytes, count);
}

bool TComIo::AddBytes(const std::uint8_t* data, std::uint16_t count) {
    return count == 0 || Append(data, count);
}

PortStatus TComIo::SendFrame(std::uint8_t command, const std::uint8_t* payload,
                             std::uint16_t length) {
    ++txSequence_;
    const std::vector<std::uint8_t> out =
        frame::Encode(txSequence_, command, std::span<const std::uint8_t>(payload, length));
    // Stale bytes of an earlier exchange must never be taken for this reply.
    if (PortStatus failed = port_.Purge()) return failed;
    if (PortStatus failed = port_.Write(out)) return failed;
    if (observer_) observer_->FrameSent(out);
    return std::nullopt;
}

TComIo::Clock::time_point TComIo::WaitEnd(Clock::time_point deadline) const {
    if (!stopAskedAt_) return deadline;
    return std::min(deadline, *stopAskedAt_ + timing::kStopGrace);
}

ByteRead TComIo::NextByte(Clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(WaitEnd(deadline) - Clock::now());
        int waitMs = static_cast<int>(std::max<long long>(left.count(), 0));
        // With an owner who may ask to stop, wait in short steps and ask between them.
        const bool asking = stopRequested_ && !stopAskedAt_;
        if (asking) waitMs = std::min(waitMs, timing::Ms(timing::kStopCheck));
        const auto sliceEnd = Clock::now() + std::chrono::milliseconds(waitMs);
        ByteRead read = port_.ReadByte(waitMs);
        if (read.failure || read.byte >= 0) return read;
        if (asking && stopRequested_()) {
            // Asked once: what is left of the grace is waited out in one go.
            stopAskedAt_ = Clock::now();
            continue;
        }
        // A port that came back before its time has waited all it will.
        const auto now = Clock::now();
        if (now < sliceEnd || now >= WaitEnd(deadline)) return read;
    }
}

LinkResult TComIo::ReceiveInto(int firstByteTimeoutMs, std::vector<std::uint8_t>& seen) {
    stopAskedAt_.reset();
    int b = -1;
    PortStatus failure;
    // Each byte after the first may take kFollowByteWait from the one before,
    // with no deadline for the whole: a length past the buffer is refused
    // before any payload, so a trickle holds the link about 55 s at most.
    auto next = [&](std::chrono::milliseconds wait) {
        ByteRead read = NextByte(Clock::now() + std::max(wait, std::chrono::milliseconds::zero()));
        if (read.failure) failure = std::move(read.failure);
        b = read.byte;
        if (b >= 0) seen.push_back(static_cast<std::uint8_t>(b));
        return b >= 0;
    };
    // Port failures and stops outrank what the missing byte would have meant.
    auto fault = [&](LinkFault f) {
        if (failure) return LinkResult::Port(std::move(*failure));
        if (stopAskedAt_) return LinkResult::Stopped();
        return LinkResult::Fault(f);
    };

    replyStored_ = 0;
    if (!next(std::chrono::milliseconds(firstByteTimeoutMs)) || b != frame::kStart)
        return fault(LinkFault::kNoAnswer);
    std::uint8_t sum = frame::kStart;

    if (!next(timing::kFollowByteWait)) return fault(LinkFault::kCorrupted);
    replySequence_ = static_cast<std::uint8_t>(b);
    if (replySequence_ != txSequence_) return LinkResult::Fault(LinkFault::kWrongSequence);
    sum ^= replySequence_;

    if (!next(timing::kFollowByteWait)) return fault(LinkFault::kCorrupted);
    replyLength_ = static_cast<std::uint16_t>(b);
    sum ^= static_cast<std::uint8_t>(b);

    if (!next(timing::kFollowByteWait)) return fault(LinkFault::kCorrupted);
    replyLength_ = static_cast<std::uint16_t>(replyLength_ + 256 * b);
    sum ^= static_cast<std::uint8_t>(b);

    if (!next(timing::kFollowByteWait)) return fault(LinkFault::kCorrupted);
    replyStatus_ = static_cast<std::uint8_t>(b);
    sum ^= replyStatus_;

    if (!next(timing::kFollowByteWait) || b != frame::kMarker)
        return fault(LinkFault::kWrongChecksum);
    sum ^= frame::kMarker;

    // More payload than the buffer holds cannot be a reply of ours.
    if (replyLength_ > replyData_.size()) return LinkResult::Fault(LinkFault::kCorrupted);
    for (std::uint16_t k = 0; k < replyLength_; ++k) {
        if (!next(timing::kFollowByteWait)) return fault(LinkFault::kCorrupted);
        replyData_[k] = static_cast<std::uint8_t>(b);
        replyStored_ = k + 1u;
        sum ^= replyData_[k];
    }

    if (!next(timing::kFollowByteWait) || b != sum) return fault(LinkFault::kWrongChecksum);
    return LinkResult::Device(replyStatus_);
}

LinkResult TComIo::ReceiveFrame(int firstByteTimeoutMs) {
    std::vector<std::uint8_t> seen;
    LinkResult result = ReceiveInto(firstByteTimeoutMs, seen);
    if (observer_) observer_->FrameReceived(seen, result);
    return result;
}

Exchange TComIo::Transact(int firstByteTimeoutMs) {
    if (PortStatus failed = SendFrame(requestCommand_, requestData_.data(),
                                      static_cast<std::uint16_t>(requestLength_))) {
        return {LinkResult::Port(std::move(*failed)), {}};
    }
    LinkResult result = ReceiveFrame(firstByteTimeoutMs);
    if (result.kind() != LinkResult::Kind::kDevice) return {std::move(result), {}};
    return {std::move(result), ReplyData()};
}

}  // namespace brennix
