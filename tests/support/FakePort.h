/*
 * Lets tests drive code written against ISerialPort without hardware. Write records the frame,
 * calls the responder at once and appends its reply to the incoming queue, from which ReadByte
 * takes one byte per call. Purge, Write and ReadByte fail while the port is closed, so Open must
 * come first.
 */
#pragma once
// An in-memory serial port: records what the link writes and plays the bytes
// that a responder hands back for each frame. Reads never wait.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brennix/link/SerialPort.h"

namespace brennix::test {

// A port failure as the system port makes one, from its first line's parts.
inline PortFailure Failed(const char* text, int code = 0, PortFault fault = PortFault::kOther) {
    PortFailure f;
    f.text = text;
    f.systemCode = code;
    f.fault = fault;
    return f;
}

class FakePort : public ISerialPort {
public:
    using Responder = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;

    PortStatus Open(const std::string& name, std::int32_t baud) override {
        // A refused open adds no entry to opens and leaves the open flag as it was.
        if (failOpenWith) return failOpenWith;
        open = true;
        opens.emplace_back(name, baud);
        return std::nullopt;
    }
    void Close() override {
        // Closing a closed port is not counted. Unread bytes stay queued.
        if (open) ++closes;
        open = false;
    }
    bool IsOpen() const override { return open; }
    PortStatus Purge() override {
        if (!open) return Failed(Text(LinkText::kNotOpen));
        ++purges;
        // This also drops bytes put in with Queue, so queue them after the purge.
        incoming.clear();
        return std::nullopt;
    }
    PortStatus Write(std::span<const std::uint8_t> bytes) override {
        if (!open) return Failed(Text(LinkText::kNotOpen));
        written.emplace_back(bytes.begin(), bytes.end());
        if (respond) {
            const auto reply = respond(written.back());
            incoming.insert(incoming.end(), reply.begin(), reply.end());
        }
        return std::nullopt;
    }
    ByteRead ReadByte(int timeoutMs) override {
        if (!open) return {-1, Failed(Text(LinkText::kNotOpen))};
        waits.push_back(timeoutMs);
        // Queued bytes are handed out before the failure shows, so a reply can break off midway.
        if (failReadWith && incoming.empty()) return {-1, failReadWith};
        if (incoming.empty()) return {-1, std::nullopt};
        // An int keeps the byte 0xFF, read as 255, apart from the -1 for no byte.
        const int b = incoming.front();
        incoming.pop_front();
        return {b, std::nullopt};
    }

    void Queue(const std::vector<std::uint8_t>& bytes) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    }

    Responder respond;
    PortStatus failOpenWith;
    PortStatus failReadWith;

    bool open = false;
    int closes = 0;
    int purges = 0;
    std::vector<std::pair<std::string, std::int32_t>> opens;
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<std::uint8_t> incoming;
    std::vector<int> waits;
};

// A whole frame with its checksum.
inline std::vector<std::uint8_t> MakeFrame(std::uint8_t seq, std::uint8_t codeOrStatus,
                                           const std::vector<std::uint8_t>& payload = {}) {
    // The length goes low byte first: 300 payload bytes (0x012C) give 0x2C, then 0x01.
    std::vector<std::uint8_t> f = {0x1B,
                                   seq,
                                   static_cast<std::uint8_t>(payload.size() & 0xFF),
                                   static_cast<std::uint8_t>(payload.size() >> 8),
                                   codeOrStatus,
                                   0x0E};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0;
    // XOR over header and payload: seq 1, code 2 and no payload give 0x1B ^ 0x01 ^ 0x02 ^ 0x0E =
    // 0x16.
    for (auto b : f) sum ^= b;
    f.push_back(sum);
    return f;
}

}  // namespace brennix::test
