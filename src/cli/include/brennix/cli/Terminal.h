#pragma once
#include <atomic>
#include <string>
#include <vector>

namespace brennix {

// The program's arguments after its name as it was given them: bytes on
// POSIX, never decoded; UTF-8 from the wide command line on Windows.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes sure standard input, output and error are open, so that no file the
// program opens later takes their place; true when standard output was closed
// (it then leads nowhere, and writing there counts as failed).
bool ReserveStandardStreams();

// Whether a window program's text on standard output reaches a reader. On
// POSIX always: the shell waits for the program. On Windows only when it was
// redirected to a file or a pipe: a console's prompt has come back before a
// window program writes there, and without a console the text goes nowhere.
bool WindowProgramOutputIsRead();

// True when standard output (standard error) is an interactive terminal.
bool StdoutIsTerminal();
bool StderrIsTerminal();
// True when standard error is systemd's journal (JOURNAL_STREAM names it):
// every line there is an entry of its own.
bool StderrIsJournal();
// The size of the terminal on `fd` (standard output unless told); 80 columns
// and 24 rows where it cannot be told.
int TerminalColumns(int fd = 1);
int TerminalRows(int fd = 1);
// Raises the number of files this process may have open to the most the
// system allows it (every port takes a few); returns that number, 0 if unknown.
long RaiseOpenFileLimit();
// Writes what the system still holds of an open file to the disk.
bool SyncToDisk(int fd);

// The signals that ask a program to stop (Ctrl-C; on POSIX also SIGTERM and
// SIGHUP) store their number in `received` instead of ending the process, so
// that the update can stop after its current exchange and let the port go.
// A reader of our output that goes away (SIGPIPE) no longer ends it either.
// With `again`, a signal after the first stores its number there instead.
// On Windows, closing the console window (or logging off) stores SIGTERM in
// both at once and gives the program a few seconds to end.
void CatchStopSignals(std::atomic<int>& received, std::atomic<int>* again = nullptr);

// Where the process has no controlling terminal (a service), a hang-up is no
// request to stop: service managers and log rotation send SIGHUP to ask a
// daemon to reopen its files. From then on it stores its number in
// `received` instead. Returns whether it did so (false with a terminal, and on
// systems without the signal).
bool KeepRunningOnHangUp(std::atomic<int>& received);

// A file-size limit (ulimit -f, a service's LimitFSIZE) makes a write fail
// with its own error instead of ending the process without a word (SIGXFSZ),
// so that a record that did not fit is said and counted like any other.
void TreatFileSizeLimitAsWriteError();

// Set when the terminal was resized (SIGWINCH) since the last call. Systems
// without that signal (Windows) say true every time, so that the size is read
// again at every redraw. Call once to start listening.
bool TerminalResized();

}  // namespace brennix
