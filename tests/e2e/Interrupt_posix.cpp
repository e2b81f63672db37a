/*
 * Signals a running program, starts one as an unprivileged user and hands files to a group, using
 * calls that act on a process id, a QProcess not yet started or a path.
 */
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "Interrupt.h"

namespace brennix::test {

void SendInterrupt(qint64 pid) { ::kill(static_cast<pid_t>(pid), SIGINT); }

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
        // Groups are dropped while the child is still root, since setuid takes away the right to
        // do so; any failure ends the child with 99 before the program starts.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(99);
        }
    });
    return true;
}

bool ShareWithGroup(const QString& path, const char* group) {
    const struct group* g = ::getgrnam(group);
    const QByteArray native = QFile::encodeName(path);
    // An unknown group gives a null entry and stops here, before the file is touched.
    return g && ::chown(native.constData(), 0, g->gr_gid) == 0 &&
           ::chmod(native.constData(), 0660) == 0;
}

}  // namespace brennix::test
