/*
 * Answers the same questions through the Windows console and the C runtime.
 */
#include <windows.h>
#include <io.h>
#include <signal.h>
#include <stdio.h>

#include "brennix/flash/Terminal.h"

namespace brennix {
namespace {

std::atomic<int>* g_received = nullptr;

extern "C" void OnStopSignal(int number) {
    if (g_received) g_received->store(number);
    signal(number, OnStopSignal);  // the C runtime resets the handler on every call
}

}  // namespace

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // Both edges belong to the window, so 0 to 79 makes 80 columns. The buffer itself may be
        // wider.
        return info.srWindow.Right - info.srWindow.Left + 1;
    }
    return 80;
}

bool SyncToDisk(int fd) { return _commit(fd) == 0; }

void CatchStopSignals(std::atomic<int>& received) {
    // Has to come before the handlers, which skip the store while the pointer is null.
    g_received = &received;
    for (int number : {SIGINT, SIGTERM, SIGBREAK}) signal(number, OnStopSignal);
}

}  // namespace brennix
