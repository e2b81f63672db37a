#pragma once
#include <QProcess>
#include <QtGlobal>

namespace brennix::test {

// What Ctrl-C does to a running program.
void SendInterrupt(qint64 pid);

// The signals that stop a program: Ctrl-C, `timeout`/service managers, a closed terminal.
enum class StopSignal { kInterrupt, kTerminate, kHangUp };
void SendStopSignal(qint64 pid, StopSignal which);
int SignalNumber(StopSignal which);

// Runs the process as an ordinary user without any group, when we are root.
// False where that cannot be done.
bool RunAsNobody(QProcess& process);
bool IsRoot();
// Gives the file to the named group with mode 0660. False where that fails.
bool ShareWithGroup(const QString& path, const char* group);

}  // namespace brennix::test
