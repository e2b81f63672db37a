/*
 * Moves the simulator to the background while the process that started it waits for word.
 * StartInBackground makes a pipe and forks; the child keeps the write end in announceFd and the
 * parent reads until the end of file. Tell sends one letter for the outcome followed by its text,
 * then closes the pipe, which ends the parent's wait. Only the first announcement is sent, and
 * without a background start Tell does nothing.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "Process.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/sim/SimTexts.h"

namespace brennix::sim {
namespace {

// The serving process's end of the pipe to the waiting one; -1 once told.
int announceFd = -1;

constexpr char kReady = 'R';
constexpr char kFailed = 'F';

void Tell(char kind, const std::string& text) {
    if (announceFd < 0) return;
    const std::string word = kind + text;
    (void)brennix::AppendWhole(announceFd, word);
    ::close(announceFd);
    announceFd = -1;
}

}  // namespace

long ProcessId() { return static_cast<long>(::getpid()); }

std::optional<BackgroundWord> StartInBackground() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw std::runtime_error(Fill(Text(SimText::kCannotMakePipe), {std::strerror(errno)}));
    }
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, because the close calls below may change errno.
        const int code = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::runtime_error(Fill(Text(SimText::kCannotGoBackground), {std::strerror(code)}));
    }
    if (child == 0) {
        ::close(fds[0]);
        announceFd = fds[1];
        // Away from the terminal's session: Ctrl-C or a closed terminal there
        // must not end a device that the caller left running on purpose.
        ::setsid();
        return std::nullopt;
    }

    ::close(fds[1]);
    // The parent has closed its own copy of the write end by now; with it open, read would never
    // report the end of file.
    std::string said;
    char chunk[512];
    for (;;) {
        const ssize_t got = ::read(fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        said.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    // A ready child goes on serving and is not waited for, whereas one that failed is reaped
    // below.
    if (!said.empty() && said[0] == kReady) return BackgroundWord{true, said.substr(1)};
    if (!said.empty() && said[0] == kFailed) {
        ::waitpid(child, nullptr, 0);
        return BackgroundWord{false, said.substr(1)};
    }
    // The pipe closed without a known word, so the child's exit status is asked whether a signal
    // ended it.
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string why = Text(SimText::kEndedEarly);
    if (WIFSIGNALED(status)) {
        why += Fill(Text(SimText::kEndedBySignal), {::strsignal(WTERMSIG(status))});
    }
    return BackgroundWord{false, why};
}

void AnnounceReady(const std::string& portPath) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || ::dup2(null, STDIN_FILENO) < 0 || ::dup2(null, STDOUT_FILENO) < 0) {
        const int code = errno;
        if (null >= 0) ::close(null);
        throw std::runtime_error(Fill(Text(SimText::kCannotLetGo), {std::strerror(code)}));
    }
    // If descriptor 0 or 1 was closed at the start, open may have returned that very number, which
    // must then stay open.
    if (null > STDOUT_FILENO) ::close(null);
    // Told last, so that a failed redirection throws before the waiting process has heard that the
    // port is ready.
    Tell(kReady, portPath);
}

void AnnounceFailure(const std::string& why) { Tell(kFailed, why); }

}  // namespace brennix::sim
