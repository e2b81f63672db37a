#pragma once
// Exit codes of the command-line programs, one meaning each.

namespace brennix::exit_code {

inline constexpr int kOk = 0;
// At least one unit failed.
inline constexpr int kFailed = 1;
// The command line or an input cannot be used; nothing was sent.
inline constexpr int kUsage = 2;
// No unit failed, but at least one port could not be opened (a fixture fault).
inline constexpr int kPortMissing = 3;
// A record could not be kept (the log, or standard output with --json).
inline constexpr int kRecordsLost = 4;
// The program could not start its work (no thread, descriptor or memory for
// it): no unit was begun. The machine's trouble, worth another try later.
inline constexpr int kCannotStart = 5;
// Stopped by signal n: kSignalBase + n.
inline constexpr int kSignalBase = 128;

}  // namespace brennix::exit_code
