#pragma once
// The simulator's side of a pseudo-terminal; its other side is the serial port
// the updater opens. The operating-system calls for the line live behind this
// header.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace brennix::sim {

class Pty {
public:
    // Opens a pseudo-terminal with its port side raw at 9600 baud. Throws
    // std::runtime_error.
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // The path the updater opens, e.g. /dev/pts/3.
    const std::string& Path() const { return path_; }

    // The line speed last set on the port side. Throws std::runtime_error.
    std::int32_t LineSpeed() const;

    // Waits up to `timeout` for bytes from the updater and returns them; returns
    // nothing on timeout or when a signal arrived. Throws std::runtime_error.
    std::vector<std::uint8_t> Read(std::chrono::nanoseconds timeout);

    // Sends to the updater; false when the line stayed full for kWriteStall
    // (nobody reading), the bytes then being dropped. Throws std::runtime_error.
    bool Write(std::span<const std::uint8_t> bytes);

    // Both sides closed: whoever has the port open sees it go away.
    void Close();

private:
    int master_ = -1;
    // Held open so the port keeps its settings and the master reads no EIO
    // while the updater has it closed.
    int slave_ = -1;
    std::string path_;
};

}  // namespace brennix::sim
