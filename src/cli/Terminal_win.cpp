// clang-format off
// windows.h first: shellapi.h and the C runtime's headers build on it.
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <io.h>
#include <signal.h>
#include <stdio.h>

#include "brennix/cli/Terminal.h"
#include "brennix/text/Wide.h"

namespace brennix {
namespace {

std::atomic<int>* g_received = nullptr;
std::atomic<int>* g_again = nullptr;

extern "C" void OnStopSignal(int number) {
    if (g_again && g_received && g_received->load() != 0) {
        g_again->store(number);
    } else if (g_received) {
        g_received->store(number);
    }
    signal(number, OnStopSignal);  // the C runtime resets the handler on every call
}

// Windows ends a process whose console window is closed once its handler
// returns, and 5 s after the close at the latest: the updates under way are
// cancelled at once, and the rest of that time lets them end their exchange,
// keep their records and let their ports go. The program ends this wait when
// it ends.
constexpr DWORD kConsoleEndGraceMs = 4500;

BOOL WINAPI OnConsoleEnd(DWORD event) {
    if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
        return FALSE;  // Ctrl-C and Ctrl-Break: the C runtime's signals
    if (g_received) g_received->store(SIGTERM);
    if (g_again) g_again->store(SIGTERM);
    Sleep(kConsoleEndGraceMs);
    return TRUE;
}

bool ConsoleInfo(int fd, CONSOLE_SCREEN_BUFFER_INFO& info) {
    const HANDLE h = GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    return GetConsoleScreenBufferInfo(h, &info) != 0;
}

}  // namespace

std::vector<std::string> ProgramArguments(int, char**) {
    std::vector<std::string> out;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return out;
    for (int k = 1; k < count; ++k) out.push_back(Utf8FromWide(wide[k]));
    LocalFree(wide);
    return out;
}

// A Windows program started without a console has nothing to reserve.
bool ReserveStandardStreams() { return false; }

bool WindowProgramOutputIsRead() {
    const DWORD type = GetFileType(GetStdHandle(STD_OUTPUT_HANDLE));
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// The journal is systemd's.
bool StderrIsJournal() { return false; }

int TerminalColumns(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (ConsoleInfo(fd, info)) return info.srWindow.Right - info.srWindow.Left + 1;
    return 80;
}

int TerminalRows(int fd) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (ConsoleInfo(fd, info)) return info.srWindow.Bottom - info.srWindow.Top + 1;
    return 24;
}

// Handles on Windows are limited by memory, not by a number per process.
long RaiseOpenFileLimit() { return 0; }

bool SyncToDisk(int fd) { return _commit(fd) == 0; }

void CatchStopSignals(std::atomic<int>& received, std::atomic<int>* again) {
    g_received = &received;
    g_again = again;
    for (int number : {SIGINT, SIGTERM, SIGBREAK}) signal(number, OnStopSignal);
    SetConsoleCtrlHandler(OnConsoleEnd, TRUE);
}

// Windows has no hang-up signal to keep running through.
bool KeepRunningOnHangUp(std::atomic<int>&) { return false; }

// Windows has no file-size signal: a limit there is a failed write already.
void TreatFileSizeLimitAsWriteError() {}

// Windows sends no signal on a resize; the size is read again on every redraw instead.
bool TerminalResized() { return true; }

}  // namespace brennix
