/*
 * Drives the program under test from outside: signals it, starts it with fewer rights, prepares
 * files for a group, or runs it on a pseudo-terminal and collects what it prints. RunAsNobody has
 * to be called before the process starts, because it only installs a hook that runs in the child.
 * RunOnTerminal does its whole job in one blocking call: it opens the terminal, forks, reads until
 * the outputs close, then reaps the child.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <string>
#include <vector>

#include "Interrupt.h"

namespace brennix::test {

int SignalNumber(StopSignal which) {
    switch (which) {
        case StopSignal::kInterrupt:
            return SIGINT;
        case StopSignal::kTerminate:
            return SIGTERM;
        case StopSignal::kHangUp:
            return SIGHUP;
    }
    return SIGINT;
}

void SendStopSignal(qint64 pid, StopSignal which) {
    ::kill(static_cast<pid_t>(pid), SignalNumber(which));
}

bool IsRoot() { return ::geteuid() == 0; }

bool RunAsNobody(QProcess& process) {
    if (!IsRoot()) return false;
    process.setChildProcessModifier([] {
        constexpr gid_t kNogroup = 65534;
        constexpr uid_t kNobody = 65534;
        // The user goes last: once setuid has given up root, the process may no longer change its
        // groups. A child that cannot drop its rights ends with 99 instead of running as root.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(99);
        }
    });
    return true;
}

bool ShareWithGroup(const QString& path, const char* group) {
    const struct group* g = ::getgrnam(group);
    const QByteArray native = QFile::encodeName(path);
    return g && ::chown(native.constData(), 0, g->gr_gid) == 0 &&
           ::chmod(native.constData(), 0660) == 0;
}

TerminalRun RunOnTerminal(const QString& program, const QStringList& args, int rows, int columns,
                          bool stdoutToPipe) {
    TerminalRun run;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
    int pipeFds[2] = {-1, -1};
    if (stdoutToPipe && ::pipe(pipeFds) != 0) return run;

    // argv only points into these byte arrays, so they are all filled first and stay alive across
    // the fork.
    std::vector<QByteArray> storage = {QFile::encodeName(program)};
    for (const QString& a : args) storage.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& b : storage) argv.push_back(b.data());
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(stdoutToPipe ? pipeFds[1] : slave, 1);
        ::dup2(slave, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    // The parent gives up its own copies of the write ends; while it held one, reading would not
    // report the end after the child exits.
    if (stdoutToPipe) ::close(pipeFds[1]);
    std::vector<pollfd> fds = {{master, POLLIN, 0}};
    if (stdoutToPipe) fds.push_back({pipeFds[0], POLLIN, 0});
    char buf[4096];
    int open = static_cast<int>(fds.size());
    // Ends when each output has closed, or after 60 seconds in which nothing arrives. A closed
    // entry keeps fd -1, which poll skips, so index 0 stays the terminal.
    while (open > 0 && ::poll(fds.data(), fds.size(), 60000) > 0) {
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[k].fd, buf, sizeof buf);
            if (n <= 0) {
                // The terminal reads EIO once the program and its children are gone.
                ::close(fds[k].fd);
                fds[k].fd = -1;
                --open;
                continue;
            }
            (k == 0 ? run.terminal : run.out).append(buf, static_cast<std::size_t>(n));
        }
    }
    for (const pollfd& p : fds) {
        if (p.fd >= 0) ::close(p.fd);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // 127 means that execv failed; -1 stands for an end by signal.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace brennix::test
