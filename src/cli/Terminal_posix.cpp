/*
 * Tells what the standard streams are connected to, adjusts process limits, and turns signals into
 * flags that the program polls. The handlers do no more than load and store atomics, the stop and
 * hang-up ones through pointers to the caller's objects. CatchStopSignals and KeepRunningOnHangUp
 * both install a SIGHUP handler, so the later call decides where a hang-up is recorded.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "brennix/cli/Terminal.h"

namespace brennix {
namespace {

std::atomic<int>* g_received = nullptr;
std::atomic<int>* g_again = nullptr;
std::atomic<int>* g_hangUp = nullptr;
std::atomic<bool> g_resized{false};
std::atomic<bool> g_watchingSize{false};

// The first signal lands in g_received and later ones in g_again: SIGINT then SIGTERM leaves 2 and
// 15. Without g_again, a later signal overwrites the first.
extern "C" void OnStopSignal(int number) {
    if (g_again && g_received && g_received->load() != 0) {
        g_again->store(number);
    } else if (g_received) {
        g_received->store(number);
    }
}

extern "C" void OnHangUp(int number) {
    if (g_hangUp) g_hangUp->store(number);
}

extern "C" void OnResize(int) { g_resized.store(true); }

winsize SizeOf(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) return {};
    return size;
}

}  // namespace

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return {argv + (argc > 0 ? 1 : 0), argv + argc};
}

// open gives the lowest free number, so a file opened later could otherwise become descriptor 1
// and take in what is printed.
bool ReserveStandardStreams() {
    bool stdoutClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) continue;
        if (fd == STDOUT_FILENO) stdoutClosed = true;
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
    return stdoutClosed;
}

bool WindowProgramOutputIsRead() { return true; }

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }
bool StderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (stream == nullptr || std::sscanf(stream, "%llu:%llu", &device, &inode) != 2) return false;
    struct stat info {};
    // Children inherit the variable even when their stderr is redirected, so the descriptor itself
    // must match.
    return fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

int TerminalColumns(int fd) {
    const winsize size = SizeOf(fd);
    return size.ws_col > 0 ? size.ws_col : 80;
}

int TerminalRows(int fd) {
    const winsize size = SizeOf(fd);
    return size.ws_row > 0 ? size.ws_row : 24;
}

long RaiseOpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    // 0 stands for no limit as well as for one that could not be read.
    return limit.rlim_cur == RLIM_INFINITY ? 0 : static_cast<long>(limit.rlim_cur);
}

bool SyncToDisk(int fd) { return fsync(fd) == 0; }

void CatchStopSignals(std::atomic<int>& received, std::atomic<int>* again) {
    // Set before the handlers go in; both objects must outlive them.
    g_received = &received;
    g_again = again;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: the flag is looked at while waiting.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool KeepRunningOnHangUp(std::atomic<int>& received) {
    const int tty = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
        close(tty);
        return false;
    }
    // ENXIO means there is no controlling terminal; other failures leave SIGHUP as it was.
    if (errno != ENXIO) return false;
    g_hangUp = &received;
    struct sigaction action {};
    action.sa_handler = OnHangUp;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGHUP, &action, nullptr);
    return true;
}

// With the signal ignored, a write past the limit fails with EFBIG instead of ending the process.
void TreatFileSizeLimitAsWriteError() { signal(SIGXFSZ, SIG_IGN); }

// The first call installs the handler, so earlier resizes go unreported; several between two calls
// count as one.
bool TerminalResized() {
    if (!g_watchingSize.exchange(true)) {
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &action, nullptr);
    }
    return g_resized.exchange(false);
}

}  // namespace brennix
