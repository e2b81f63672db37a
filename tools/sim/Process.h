#pragma once
// The simulator's own process: writing to the files it opened, its process id,
// and going on in the background. The operating-system calls for these live
// behind this header.
#include <optional>
#include <string>
#include <string_view>

namespace brennix::sim {

inline constexpr int kStandardErrorFd = 2;

long ProcessId();

// What the process that serves told the one that started it.
struct BackgroundWord {
    bool ready = false;
    std::string text;  // the port's path when ready, otherwise why it failed
};

// Forks a process that leaves the terminal's session and carries on from
// here; it returns nothing. The original process waits in here until the
// new one calls AnnounceReady or AnnounceFailure (or ends) and returns what it
// said. Throws std::runtime_error when no process can be made.
std::optional<BackgroundWord> StartInBackground();

// In the process that serves: standard input and output go to /dev/null, so
// that no caller's pipe is held open by it, then the waiting process is told
// `portPath`. Throws std::runtime_error.
void AnnounceReady(const std::string& portPath);

// In the process that serves, before it is ready: the waiting process is told
// why it failed.
void AnnounceFailure(const std::string& why);

}  // namespace brennix::sim
