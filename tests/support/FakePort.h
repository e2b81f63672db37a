#pragma once
// An in-memory serial port: records what the link writes and plays the bytes
// that a responder hands back for each frame. Reads never wait.
#include <deque>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "brennix/link/SerialPort.h"

namespace brennix::test {

class FakePort : public ISerialPort {
public:
    using Responder = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>&)>;

    void Open(const std::string& name, std::int32_t baud) override {
        if (failOpenWith) throw PortError(*failOpenWith);
        open = true;
        opens.emplace_back(name, baud);
    }
    void Close() override {
        if (open) ++closes;
        open = false;
    }
    bool IsOpen() const override { return open; }
    void Purge() override {
        RequireOpen();
        ++purges;
        incoming.clear();
    }
    void Write(std::span<const std::uint8_t> bytes) override {
        RequireOpen();
        written.emplace_back(bytes.begin(), bytes.end());
        if (respond) {
            const auto reply = respond(written.back());
            incoming.insert(incoming.end(), reply.begin(), reply.end());
        }
    }
    int ReadByte(int timeoutMs) override {
        RequireOpen();
        waits.push_back(timeoutMs);
        if (failReadWith && incoming.empty()) throw PortError(*failReadWith);
        if (incoming.empty()) return -1;
        const int b = incoming.front();
        incoming.pop_front();
        return b;
    }

    void Queue(const std::vector<std::uint8_t>& bytes) {
        incoming.insert(incoming.end(), bytes.begin(), bytes.end());
    }

    Responder respond;
    std::optional<std::string> failOpenWith;
    std::optional<std::string> failReadWith;

    bool open = false;
    int closes = 0;
    int purges = 0;
    std::vector<std::pair<std::string, std::int32_t>> opens;
    std::vector<std::vector<std::uint8_t>> written;
    std::deque<std::uint8_t> incoming;
    std::vector<int> waits;

private:
    void RequireOpen() const {
        if (!open) throw PortError(port_text::kNotOpen);
    }
};

// A whole frame with its checksum.
inline std::vector<std::uint8_t> MakeFrame(std::uint8_t seq, std::uint8_t codeOrStatus,
                                           const std::vector<std::uint8_t>& payload = {}) {
    std::vector<std::uint8_t> f = {0x1B, seq, static_cast<std::uint8_t>(payload.size() & 0xFF),
                                   static_cast<std::uint8_t>(payload.size() >> 8), codeOrStatus,
                                   0x0E};
    f.insert(f.end(), payload.begin(), payload.end());
    std::uint8_t sum = 0;
    for (auto b : f) sum ^= b;
    f.push_back(sum);
    return f;
}

}  // namespace brennix::test
