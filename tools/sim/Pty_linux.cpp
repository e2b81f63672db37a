/*
 * Opens a pseudo-terminal and moves bytes through its master end, while the slave end is used for
 * the line's settings and speed. The constructor makes the master non-blocking, and Read and Write
 * build on that: each does its waiting in a poll call with a time limit. A signal ends a Read
 * early with nothing, but a Write carries on. Fail takes its reason from errno, so it has to run
 * before another call changes that.
 */
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Pty.h"
#include "Times.h"
#include "brennix/link/Frame.h"
#include "brennix/port/RawLine.h"
#include "brennix/sim/SimTexts.h"
#include "brennix/update/Pause.h"

namespace brennix::sim {
namespace {

// The system's reason fills the row's last blank.
[[noreturn]] void Fail(SimText what) {
    throw std::runtime_error(Fill(Text(what), {std::strerror(errno)}));
}
[[noreturn]] void Fail(SimText what, const std::string& path) {
    const std::string reason = std::strerror(errno);
    throw std::runtime_error(Fill(Text(what), {path, reason}));
}

}  // namespace

Pty::Pty() {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) Fail(SimText::kCannotOpenPty);
    path_ = name;
    const int flags = fcntl(master_, F_GETFL);
    int error = 0;
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0 ||
        fcntl(master_, F_SETFD, FD_CLOEXEC) != 0 || fcntl(slave_, F_SETFD, FD_CLOEXEC) != 0) {
        error = errno;
    } else if (const auto failed = SetRawLine(slave_, frame::kIdleBaud)) {
        error = failed->code;
    }
    // A constructor that throws gets no destructor call, so both ends are closed here. Closing may
    // overwrite errno, hence the saved code is put back for Fail.
    if (error != 0) {
        Close();
        errno = error;
        Fail(SimText::kCannotSetUp, path_);
    }
}

Pty::~Pty() { Close(); }

std::int32_t Pty::LineSpeed() const {
    const std::int32_t speed = brennix::LineSpeed(slave_);
    if (speed < 0) Fail(SimText::kCannotReadSpeed, path_);
    return speed;
}

std::vector<std::uint8_t> Pty::Read(std::chrono::nanoseconds timeout) {
    // A reply held for an adapter's tick leaves on it, not up to the default
    // 50 us later.
    FineTimerSlack();
    // A negative time would make ppoll fail with EINVAL.
    timeout = std::max(timeout, std::chrono::nanoseconds::zero());
    // 1500 ms becomes 1 s and 500000000 ns.
    const timespec wait{static_cast<time_t>(timeout.count() / 1000000000),
                        static_cast<long>(timeout.count() % 1000000000)};
    pollfd pfd{master_, POLLIN, 0};
    // A stop signal cuts the wait short (ppoll is never restarted); one that
    // comes just before it is seen when the wait ends.
    const int ready = ppoll(&pfd, 1, &wait, nullptr);
    if (ready < 0) {
        if (errno == EINTR) return {};
        Fail(SimText::kCannotWait);
    }
    // Hang-up and error go on to read, which reports the reason through errno.
    if (ready == 0 || !(pfd.revents & (POLLIN | POLLHUP | POLLERR))) return {};
    std::vector<std::uint8_t> bytes(4096);
    const ssize_t got = read(master_, bytes.data(), bytes.size());
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR) return {};
        Fail(SimText::kCannotRead);
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

bool Pty::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = write(master_, bytes.data(), bytes.size());
        if (sent >= 0) {
            // The line may take only part: after 40 of 100 bytes the loop goes on with the other
            // 60.
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) Fail(SimText::kCannotWrite);
        pollfd pfd{master_, POLLOUT, 0};
        // The limit starts afresh at each wait, so a slow reader that keeps taking bytes never
        // trips it.
        const int ready = poll(&pfd, 1, static_cast<int>(kWriteStall.count()));
        if (ready == 0) return false;
        if (ready < 0 && errno != EINTR) Fail(SimText::kCannotWait);
    }
    return true;
}

void Pty::Close() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
    // With both at -1, the destructor can follow an explicit Close without closing a reused
    // descriptor.
    slave_ = master_ = -1;
}

}  // namespace brennix::sim
