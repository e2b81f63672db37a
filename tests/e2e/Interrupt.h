#pragma once
#include <QProcess>
#include <QStringList>
#include <QtGlobal>
#include <string>

namespace brennix::test {

// The signals that stop a program: Ctrl-C, `timeout`/service managers, a closed terminal.
enum class StopSignal { kInterrupt, kTerminate, kHangUp };
void SendStopSignal(qint64 pid, StopSignal which);
int SignalNumber(StopSignal which);

// Runs the process as an ordinary user without any group, when we are root.
// False where that cannot be done.
bool RunAsNobody(QProcess& process);
bool IsRoot();
// What a running process holds: its threads, open files and address space.
struct ProcessFigures {
    long threads = -1;
    long files = -1;
    long vmSizeKb = -1;
};
ProcessFigures FiguresOf(qint64 pid);

// Gives the file to the named group with mode 0660. False where that fails.
bool ShareWithGroup(const QString& path, const char* group);

// What a program wrote to a terminal of `rows` x `columns`, the way a person
// at it would have seen the bytes. Standard error always goes to the terminal;
// standard output too, unless `stdoutToPipe`, when it is kept apart in `out`.
struct TerminalRun {
    int exitCode = -1;
    std::string terminal;
    std::string out;
};
TerminalRun RunOnTerminal(const QString& program, const QStringList& args, int rows, int columns,
                          bool stdoutToPipe = false);

}  // namespace brennix::test
