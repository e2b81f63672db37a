#pragma once
// The link module: one serial port and the request/reply frame protocol.
// Protocol faults are result codes, never exceptions; only the port itself
// throws (PortError).
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "brennix/link/Frame.h"
#include "brennix/link/SerialPort.h"

namespace brennix {

// What the owner of the link wants to hear about; every hook is optional.
class LinkObserver {
public:
    virtual ~LinkObserver() = default;
    virtual void PortOpened() {}
    virtual void PortClosed() {}
    virtual void FrameSent(std::span<const std::uint8_t> /*frame*/) {}
    // The bytes of one reply as far as they arrived, and the receive result.
    virtual void FrameReceived(std::span<const std::uint8_t> /*bytes*/, int /*result*/) {}
};

// Link results besides 0 (success) and 1..255 (device status).
namespace link_result {
inline constexpr int kSuccess = 0;
inline constexpr int kCorrupted = -1;
inline constexpr int kNoAnswer = -2;
inline constexpr int kWrongSequence = -3;
inline constexpr int kWrongChecksum = -4;
}  // namespace link_result

inline constexpr int kFollowByteWaitMs = 200;

// Widths of a value appended to a request, lowest byte first.
enum class Width : std::uint8_t { kByte = 0, kWord = 1, kLong = 2 };

// One exchange: its result (0, device status 1..255, or a link fault -1..-4)
// and exactly the payload that this reply carried; empty on a link fault.
struct Reply {
    int result = 0;
    std::span<const std::uint8_t> payload;
};

// Text of a non-zero link result.
std::string ErrorText(int code);

class TComIo {
public:
    explicit TComIo(ISerialPort& port);

    // Where OpenPort takes the port name from, at the moment it opens.
    void SetPortNameSource(std::function<std::string()> source);
    void SetObserver(LinkObserver* observer);

    void OpenPort(std::int32_t baud);
    void ClosePort();
    bool IsOpen() const;

    void BeginRequest(std::uint8_t command);
    // False, and nothing appended, when the request would pass 267 bytes
    // (or for a width that is none of the three).
    [[nodiscard]] bool AddValue(Width width, std::uint32_t value);
    [[nodiscard]] bool AddBytes(const std::uint8_t* data, std::uint16_t count);
    void SendFrame(std::uint8_t command, const std::uint8_t* payload, std::uint16_t length);
    int ReceiveFrame(int firstByteTimeoutMs);
    Reply Transact(int firstByteTimeoutMs);

    // Link state, readable for the update procedure and for tests.
    std::uint32_t RequestLength() const { return requestLength_; }
    std::span<const std::uint8_t> RequestData() const {
        return {requestData_.data(), requestLength_};
    }
    std::uint8_t TxSequence() const { return txSequence_; }
    std::uint8_t ReplySequence() const { return replySequence_; }
    std::uint8_t ReplyStatus() const { return replyStatus_; }
    std::uint16_t ReplyLength() const { return replyLength_; }
    // The payload bytes of the last reply, as far as they arrived.
    std::span<const std::uint8_t> ReplyData() const { return {replyData_.data(), replyStored_}; }

    std::uint16_t AccessWord() const { return accessWord_; }
    void SetAccessWord(std::uint16_t word) { accessWord_ = word; }

private:
    bool Append(const std::uint8_t* data, std::size_t count);
    int ReceiveInto(int firstByteTimeoutMs, std::vector<std::uint8_t>& seen);

    ISerialPort& port_;
    std::function<std::string()> portName_;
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
