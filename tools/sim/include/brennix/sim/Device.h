#pragma once
// The simulated device: fed with the bytes on the line, it answers as the
// device's boot loader does and records what it saw. No I/O of its own, so the
// same model serves the simulator program and in-memory test ports.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "brennix/link/Frame.h"
#include "brennix/sim/Fault.h"

namespace brennix::sim {

// The CPU identifier as the device sends it (payload bytes 6..9 of the CPU-id
// reply), which is also the order brennix-flash prints it in.
using CpuIdBytes = std::array<std::uint8_t, 4>;
inline constexpr CpuIdBytes kDefaultCpuId{0x53, 0x1C, 0x8A, 0x2F};
inline constexpr std::uint32_t kDefaultFlashSize = 0x100000;
// Keeps base + size inside the 32-bit address space with room to spare.
inline constexpr std::uint32_t kMaxFlashSize = 0x4000000;

struct DeviceOptions {
    CpuIdBytes cpuId = kDefaultCpuId;
    std::uint32_t flashSize = kDefaultFlashSize;  // a non-zero multiple of the erase block
    std::vector<FaultSpec> faults;
    // Answer at whatever speed the line is set to, for hosts that cannot set
    // the update speed on a pseudo-terminal.
    bool anySpeed = false;
};

// What the line sees from the device after one Feed.
struct Action {
    std::vector<std::uint8_t> bytes;  // to send, delayMs after the request arrived
    int delayMs = 0;
    bool vanish = false;  // the device goes away (port closed) instead of replying
};

struct Event {
    enum class Kind {
        kSpeed,    // speed: line speed now seen
        kRx,       // bytes: a request acted on
        kTx,       // bytes: a reply (possibly faulted) as sent
        kIgnored,  // speed, bytes: a request at a speed the device does not listen at
        kBad,      // bytes: a malformed frame or bytes skipped looking for a start byte
        kFault,    // text: the fault that fired
        kEnd,      // speed: the line speed when the simulator ended
    };
    Kind kind = Kind::kBad;
    std::vector<std::uint8_t> bytes;
    std::int32_t speed = 0;
    std::string text;

    bool operator==(const Event&) const = default;
};

// One log line, without the newline: "rx 1B 01 00 00 F2 0E E6", "speed 9600", ...
std::string FormatEvent(const Event& event);

class Device {
public:
    // Throws std::invalid_argument unless the flash size is a non-zero multiple
    // of 1024 up to kMaxFlashSize and no two faults name the same request.
    explicit Device(DeviceOptions options);

    // Bytes from the line; returns what the device does in answer, in order.
    std::vector<Action> Feed(std::span<const std::uint8_t> bytes);

    // The device listens only at the update speed (unless told anySpeed);
    // requests completed while the line is at another speed are logged as
    // ignored. Starts at the update speed, so in-memory ports that never set it
    // just work.
    void SetLineSpeed(std::int32_t baud);
    std::int32_t LineSpeed() const { return speed_; }

    // True while part of a request has arrived and the rest is awaited.
    bool MidFrame() const { return !pending_.empty(); }
    // The line went quiet in the middle of a request: like the device's receive
    // timeout, forget the part received (logged as bad).
    void DropPartialFrame();

    // Flash from its base to the end of the highest page programmed since its
    // last erase; empty when no page holds programmed data.
    std::vector<std::uint8_t> Dump() const;
    const std::vector<std::uint8_t>& Flash() const { return flash_; }
    const CpuIdBytes& CpuId() const { return options_.cpuId; }
    // The word erase and write requests must carry: Crc16 of the CPU id bytes
    // as the CPU-id reply sends them.
    std::uint16_t AccessWord() const;

    // Everything seen and sent since the last call, oldest first.
    std::vector<Event> TakeEvents();

private:
    enum class PageState : std::uint8_t { kUnerased, kErased, kProgrammed };
    struct Reply {
        std::uint8_t status = 0;
        std::vector<std::uint8_t> payload;
    };

    void ParseFrames(std::vector<Action>& actions);
    void FlushSkipped();
    void Handle(std::span<const std::uint8_t> request, std::vector<Action>& actions);
    // The device's answer; changes the flash only when `apply` is set.
    Reply Execute(std::uint8_t command, std::span<const std::uint8_t> payload, bool apply);
    Reply Erase(std::span<const std::uint8_t> payload, bool apply);
    Reply Write(std::span<const std::uint8_t> payload, bool apply);
    bool AccessWordMatches(std::span<const std::uint8_t> payload) const;
    void Send(std::vector<std::uint8_t> bytes, int delayMs, std::vector<Action>& actions);
    // One byte every intervalMs, the first intervalMs after the request.
    void Trickle(const std::vector<std::uint8_t>& bytes, int intervalMs,
                 std::vector<Action>& actions);

    DeviceOptions options_;
    std::vector<std::uint8_t> flash_;
    std::vector<PageState> pages_;
    std::int32_t speed_ = frame::kUpdateBaud;
    bool speedKnown_ = false;
    bool gone_ = false;                           // vanished; deaf from then on
    std::vector<std::uint8_t> pending_;           // received bytes not yet part of a frame
    std::vector<std::uint8_t> skipped_;           // bytes dropped while looking for a start byte
    std::map<std::uint8_t, std::uint32_t> seen_;  // requests acted on, per command
    std::vector<Event> events_;
};

}  // namespace brennix::sim
