/*
 * Runs a program as a child with its standard output on a pipe, and talks to a serial port as the
 * host side would. SimProcess keeps a child that goes on running: it reads the first line for the
 * port path, and later signals and reaps it. RunToEnd instead follows a program until its output
 * closes and it exits, under one common deadline. Both start through Spawn, which takes over the
 * pipe's write end. Port then opens the path on its own descriptor and moves raw bytes at whatever
 * speed was set.
 */
#include "SimProcess_linux.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

// Handed to posix_spawn, so the child sees the same environment as the test.
extern char** environ;

namespace brennix::sim::test {
namespace {

// Reads errno, so it has to follow the failing call before another one changes it.
[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Starts `exe` with `args`, its standard output into the pipe's write end,
// which is closed here; standard error to `errPath` when one is given.
pid_t Spawn(const std::string& exe, const std::vector<std::string>& args, int pipeFds[2],
            const std::string& errPath = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 has no close-on-exec flag, so it survives in the child, while both
    // original pipe ends, opened with O_CLOEXEC, do not.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    if (!errPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, which must stay unchanged until the spawn.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept this end open, reading the pipe would never reach end of file.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        // posix_spawn returns its error code and need not set errno, which Fail reads.
        errno = rc;
        Fail("cannot start " + exe);
    }
    return pid;
}

}  // namespace

SimProcess::SimProcess(const std::string& exe, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
    const pid_t pid = Spawn(exe, args, pipeFds);
    out_ = pipeFds[0];
    pid_ = pid;

    // Generous: this only bounds a hang, it is not a speed requirement.
    for (;;) {
        pollfd pfd{out_, POLLIN, 0};
        char c = 0;
        // One byte at a time, so nothing after the newline is taken from the pipe. End of file
        // before the newline counts as failure, too.
        if (poll(&pfd, 1, 10000) <= 0 || read(out_, &c, 1) != 1) {
            throw std::runtime_error("brennix-sim printed no port path");
        }
        if (c == '\n') break;
        portPath_ += c;
    }
}

SimProcess::~SimProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        // Reaps the killed child, which would otherwise stay a zombie.
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
}

int SimProcess::Terminate() { return Stop(SIGTERM); }

int SimProcess::Stop(int signalNumber) {
    if (pid_ > 0) kill(pid_, signalNumber);
    return WaitForExit(10000);
}

int SimProcess::WaitForExit(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        // pid_ is kept on a timeout, so the destructor can still kill the child.
        if (std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Once reaped, the number may be reused; -1 keeps later calls from signalling a stranger.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Finished RunToEnd(const std::string& exe, const std::vector<std::string>& args,
                  const std::string& errPath, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Never below zero, because poll takes a negative timeout as waiting forever.
        return static_cast<int>(std::max<long long>(ms.count(), 0));
    };

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) Fail("pipe");
    const pid_t pid = Spawn(exe, args, pipeFds, errPath);

    Finished result;
    for (;;) {
        pollfd pfd{pipeFds[0], POLLIN, 0};
        if (poll(&pfd, 1, left()) <= 0) break;
        char chunk[512];
        const ssize_t got = read(pipeFds[0], chunk, sizeof chunk);
        // Zero bytes means every holder of the write end has closed it. A timeout leaves the loop
        // earlier, with the flag still false.
        if (got == 0) result.outClosed = true;
        if (got <= 0) break;
        result.out.append(chunk, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);

    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (left() == 0) {
            // A killed child did not exit normally, so exitCode stays -1.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    std::ifstream err(errPath, std::ios::binary);
    result.err.assign(std::istreambuf_iterator<char>(err), {});
    return result;
}

void SendSignal(long pid, int signalNumber) {
    // kill gives 0 and negative numbers a meaning for whole groups of processes, so they are kept
    // out.
    if (pid > 0) kill(static_cast<pid_t>(pid), signalNumber);
}

bool IsSuperuser() { return geteuid() == 0; }

bool GiveToNobody(const std::string& path) {
    const passwd* nobody = getpwnam("nobody");
    return nobody && chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
}

Port::Port(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open " + path);
}

Port::~Port() { close(fd_); }

void Port::SetSpeed(std::int32_t baud) {
    struct termios2 t {};
    if (ioctl(fd_, TCGETS2, &t) != 0) Fail("TCGETS2");
    // Clearing these flags turns off translation, flow control, echo and line editing, so frame
    // bytes pass unchanged.
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    // BOTHER takes the speed from the two number fields, which a rate such as 4681728 needs as it
    // has no constant of its own; the shifted copy does so for input.
    t.c_cflag = CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &t) != 0) Fail("TCSETS2");
}

void Port::Write(const std::vector<std::uint8_t>& bytes) {
    if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) Fail("write");
}

std::vector<std::uint8_t> Port::Read(std::size_t count, int timeoutMs) {
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < count) {
        pollfd pfd{fd_, POLLIN, 0};
        // The timeout starts again for each piece, so it limits silence and not the whole read.
        if (poll(&pfd, 1, timeoutMs) <= 0) break;
        std::uint8_t chunk[512];
        // Asks for no more than is still wanted: with 7 of 14 bytes here, at most 7. Later bytes
        // stay for the next call.
        const ssize_t got = read(fd_, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

}  // namespace brennix::sim::test
