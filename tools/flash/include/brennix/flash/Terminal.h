#pragma once
#include <atomic>

namespace brennix {

// True when standard output is an interactive terminal.
bool StdoutIsTerminal();
// The width of the terminal on standard output; 80 where it cannot be told.
int TerminalColumns();
// Writes what the system still holds of an open file to the disk.
bool SyncToDisk(int fd);

// The signals that ask a program to stop (Ctrl-C; on POSIX also SIGTERM and
// SIGHUP) store their number in `received` instead of ending the process, so
// that the update can stop after its current exchange and let the port go.
// A reader of our output that goes away (SIGPIPE) no longer ends it either.
void CatchStopSignals(std::atomic<int>& received);

}  // namespace brennix
