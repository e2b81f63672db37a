/*
 * Answers for POSIX systems what the program asks of its terminal, its files and its stop signals.
 */
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "brennix/flash/Terminal.h"

namespace brennix {
namespace {

std::atomic<int>* g_received = nullptr;

// Only stores the number, since little else is allowed inside a signal handler.
extern "C" void OnStopSignal(int number) {
    if (g_received) g_received->store(number);
}

}  // namespace

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

bool SyncToDisk(int fd) { return fsync(fd) == 0; }

void CatchStopSignals(std::atomic<int>& received) {
    // Set before the handlers are installed, so none finds it null. The atomic must outlive them.
    g_received = &received;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on: the flag is looked at after each exchange.
    action.sa_flags = SA_RESTART;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
    // Writing to a closed pipe then returns an error instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace brennix
