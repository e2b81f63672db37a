#pragma once
// The link module: one serial port and the request/reply frame protocol.
// Nothing here throws: an exchange ends in a LinkResult.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "brennix/link/Frame.h"
#include "brennix/link/SerialPort.h"
#include "brennix/link/Timing.h"

namespace brennix {

// Link results as integers: 0 success, 1..255 device status, -1..-4 link faults.
namespace link_result {
inline constexpr int kSuccess = 0;
// The link's own faults, with the codes the protocol gives them.
enum LinkFault : int {
    kCorrupted = -1,      // a byte after the first did not arrive in time
    kNoAnswer = -2,       // no start byte in time, or another first byte
    kWrongSequence = -3,  // the reply answers another request
    kWrongChecksum = -4,  // marker or checksum wrong
};
}  // namespace link_result
using link_result::LinkFault;

// Widths of a value appended to a request, lowest byte first.
enum class Width : std::uint8_t { kByte = 0, kWord = 1, kLong = 2 };

// How one exchange ended: the device's status, a fault of the link, a failure
// of the port, or a stop asked for by the link's owner while waiting.
class LinkResult {
public:
    enum class Kind { kDevice, kLinkFault, kPort, kStopped };

    static LinkResult Device(std::uint8_t status) { return LinkResult(Kind::kDevice, status); }
    static LinkResult Fault(LinkFault fault) {
        return LinkResult(Kind::kLinkFault, static_cast<int>(fault));
    }
    static LinkResult Port(PortFailure failure) {
        LinkResult r(Kind::kPort, 0);
        r.port_ = std::move(failure);
        return r;
    }
    static LinkResult Stopped() { return LinkResult(Kind::kStopped, 0); }

    Kind kind() const { return kind_; }
    // The device answered with status 0.
    bool ok() const { return kind_ == Kind::kDevice && code_ == 0; }
    // The protocol's integer: 0, the device status, or -1..-4; 0 for a port
    // failure or a stop, which the protocol has no number for.
    int Code() const { return code_; }
    const PortFailure& port() const { return port_; }

private:
    LinkResult(Kind kind, int code) : kind_(kind), code_(code) {}
    Kind kind_;
    int code_;
    PortFailure port_;
};

// What the owner of the link wants to hear about; every hook is optional.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void PortOpened() {}
    virtual void PortClosed() {}
    virtual void FrameSent(std::span<const std::uint8_t> /*frame*/) {}
    // The bytes of one reply as far as they arrived, and how the exchange ended.
    virtual void FrameReceived(std::span<const std::uint8_t> /*bytes*/,
                               const LinkResult& /*result*/) {}
};

// One exchange: how it ended, and exactly the payload that this reply carried
// (empty unless the device answered).
struct Exchange {
    LinkResult result;
    std::span<const std::uint8_t> payload;
};

// Text of a non-zero link result code.
std::string ErrorText(int code);

class TComIo {
public:
    explicit TComIo(ISerialPort& port);

    // Where OpenPort takes the port name from, at the moment it opens.
    void SetPortNameSource(std::function<std::string()> source);
    void SetObserver(LinkObserver* observer);
    // Asked while waiting for a reply; once it says true, the reply under way
    // still has timing::kStopGrace to arrive, and then the wait ends.
    void SetStopRequest(std::function<bool()> stopRequested);

    [[nodiscard]] PortStatus OpenPort(std::int32_t baud);
    void ClosePort();
    bool IsOpen() const;
    // What the port's last open found worth telling (a speed a little off).
    std::string PortNote() const { return port_.Note(); }

    void BeginRequest(std::uint8_t command);
    // False, and nothing appended, when the request would pass 267 bytes
    // (or for a width that is none of the three).
    [[nodiscard]] bool AddValue(Width width, std::uint32_t value);
    [[nodiscard]] bool AddBytes(const std::uint8_t* data, std::uint16_t count);
    [[nodiscard]] PortStatus SendFrame(std::uint8_t command, const std::uint8_t* payload,
                                       std::uint16_t length);
    // The reply's outcome; its payload is ReplyData().
    LinkResult ReceiveFrame(int firstByteTimeoutMs);
    Exchange Transact(int firstByteTimeoutMs);

    // The request being built, and the last reply as far as it arrived: the
    // caller reads a reply's payload here.
    std::uint32_t RequestLength() const { return requestLength_; }
    std::span<const std::uint8_t> RequestData() const {
        return {requestData_.data(), requestLength_};
    }
    std::uint8_t ReplySequence() const { return replySequence_; }
    std::uint8_t ReplyStatus() const { return replyStatus_; }
    std::uint16_t ReplyLength() const { return replyLength_; }
    std::span<const std::uint8_t> ReplyData() const { return {replyData_.data(), replyStored_}; }

    std::uint8_t TxSequence() const { return txSequence_; }
    std::uint16_t AccessWord() const { return accessWord_; }
    void SetAccessWord(std::uint16_t word) { accessWord_ = word; }

private:
    using Clock = std::chrono::steady_clock;

    bool Append(const std::uint8_t* data, std::size_t count);
    LinkResult ReceiveInto(int firstByteTimeoutMs, std::vector<std::uint8_t>& seen);
    // The next reply byte, waiting until `deadline` at most; -1 when none came.
    ByteRead NextByte(Clock::time_point deadline);
    // How long a wait meant to last until `deadline` may last, a stop considered.
    Clock::time_point WaitEnd(Clock::time_point deadline) const;
    ISerialPort& port_;
    std::function<std::string()> portName_;
    std::function<bool()> stopRequested_;
    std::optional<Clock::time_point> stopAskedAt_;  // during the reply under way
    LinkObserver* observer_ = nullptr;

    std::uint8_t requestCommand_ = 0;
    std::uint32_t requestLength_ = 0;
    std::array<std::uint8_t, frame::kMaxRequestPayload> requestData_{};
    std::uint8_t txSequence_ = 0;
    std::uint8_t replySequence_ = 0;
    std::uint8_t replyStatus_ = 0;
    std::uint16_t replyLength_ = 0;
    std::array<std::uint8_t, frame::kMaxReplyPayload> replyData_{};
    std::size_t replyStored_ = 0;
    std::uint16_t accessWord_ = 0;
};

}  // namespace brennix
