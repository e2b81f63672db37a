#include "brennix/port/QtSerialPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include "brennix/port/PortList.h"
#include "brennix/text/StrNatComp.h"
#include "brennix/port/SystemError.h"

namespace brennix {
namespace {

// Write time-outs of the line: 100 ms per byte plus 1000 ms.
constexpr int kWriteMsPerByte = 100;
constexpr int kWriteConstantMs = 1000;

// Where locks are shared by every user of the machine; the temporary folder
// where there is no such place.
QString LockDirectory() {
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        const QFileInfo info(QString::fromLatin1(dir));
        if (info.isDir() && info.isWritable()) return info.filePath();
    }
    return QDir::tempPath();
}

QString LockFileName(const std::string& location) {
    QString name = QString::fromStdString(location);
    name.replace('/', '_').replace('\\', '_').replace(':', '_');
    return LockDirectory() + "/brennix-port" + name + ".lock";
}

// "process 123, brennix-flash" from a lock file that names its holder.
std::string LockHolder(const QString& lockPath) {
    qint64 pid = 0;
    QString host;
    QString app;
    if (!QFileInfo::exists(lockPath) || !QLockFile(lockPath).getLockInfo(&pid, &host, &app)) {
        return {};
    }
    std::string out = "process " + std::to_string(pid);
    if (!app.isEmpty()) out += ", " + app.toStdString();
    return out;
}

// The lock that Qt itself takes for a port, "LCK..ttyUSB0", in the first of
// its folders where one lies: another Qt program may hold the port that way.
std::string QtLockHolder(const std::string& location) {
    QString name = QString::fromStdString(location);
    if (name.startsWith("/dev/")) name = name.mid(5);
    name.replace('/', '_');
    const QStringList dirs = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                              "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock",
                              QStandardPaths::writableLocation(QStandardPaths::TempLocation)};
    for (const QString& dir : dirs) {
        const std::string holder = LockHolder(dir + "/LCK.." + name);
        if (!holder.empty()) return holder;
    }
    return {};
}

std::string BusyAdvice(const std::string& holder) {
    return holder.empty() ? "The port is in use by another program."
                          : "The port is in use by another program (" + holder + ").";
}

std::string NotFoundAdvice() {
    auto names = SystemPortNames();
    if (names.empty()) return "This system lists no serial ports.";
    SortNaturally(names);
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    return "Serial ports on this system: " + list + ".";
}

std::string DeniedAdvice(const std::string& location) {
    const std::string group = PortGroup(location);
    if (group.empty() || group == "root") {
        return "Ask the administrator for access to the port.";
    }
    return "The port belongs to the group '" + group + "': join it with 'sudo usermod -aG " +
           group + " $USER', then log out and in again.";
}

}  // namespace

QtSerialPort::QtSerialPort() = default;

QtSerialPort::~QtSerialPort() { Close(); }

void QtSerialPort::Fail(const char* text) {
    const auto error = port_.error();
    // Qt keeps the system's words of the call that failed; its code may be gone.
    const int code = SystemCodeFromText(port_.errorString().toStdString());
    port_.clearError();
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError) {
        // A hang-up: the line reads end-of-file, which carries no error code;
        // what Qt reports is a later call on the dead line.
        throw PortError(text, "The port was closed from the other end (device unplugged or reset).",
                        PortFault::kGone);
    }
    throw PortError(PortErrorText(text, code), code ? SystemErrorText(code) + "." : std::string(),
                    PortFault::kOther, code);
}

void QtSerialPort::FailOpen(const std::string& name, const std::string& location) {
    const QString words = port_.errorString();
    const auto error = port_.error();
    int code = SystemCodeFromText(words.toStdString());
    if (code == 0) code = LastSystemError();
    port_.clearError();

    PortFault fault = OpenFaultOf(code);
    // Qt's own lock file is taken by another program: no system call failed.
    if (error == QSerialPort::PermissionError && fault != PortFault::kDenied) {
        fault = PortFault::kBusy;
        code = BusySystemCode();
    }
    std::string advice;
    if (name.empty()) fault = PortFault::kNotFound;  // nothing chosen in the list
    switch (fault) {
        case PortFault::kNotFound:
            advice = (name.empty() ? "No port was chosen. " : "") + NotFoundAdvice();
            break;
        case PortFault::kDenied: advice = DeniedAdvice(location); break;
        case PortFault::kBusy: advice = BusyAdvice(QtLockHolder(location)); break;
        case PortFault::kNotSerial: advice = "'" + name + "' is not a serial port."; break;
        case PortFault::kGone:
        case PortFault::kOther: break;
    }
    const char* text = port_text::kOpen;
    if (fault == PortFault::kOther && error == QSerialPort::UnsupportedOperationError) {
        text = port_text::kState;  // the driver refused the speed or the line settings
    }
    std::string detail = code ? SystemErrorText(code) + "." : std::string();
    if (!advice.empty()) detail += (detail.empty() ? "" : " ") + advice;
    throw PortError(PortErrorText(text, code), detail, fault, code);
}

void QtSerialPort::RequireOpen() const {
    if (!port_.isOpen()) throw PortError(port_text::kNotOpen);
}

void QtSerialPort::Lock(const std::string& location) {
    if (lock_ && lockedLocation_ == location) return;
    Unlock();
    if (location.empty()) return;  // nothing to open; the open says so
    auto lock = std::make_unique<QLockFile>(LockFileName(location));
    // Stale only when its holder is gone, never by age: an update may take minutes.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        if (lock->error() == QLockFile::LockFailedError) {
            const int code = BusySystemCode();
            const std::string holder = LockHolder(LockFileName(location));
            throw PortError(PortErrorText(port_text::kOpen, code),
                            SystemErrorText(code) + ". " + BusyAdvice(holder), PortFault::kBusy,
                            code);
        }
        // A lock folder we cannot write to must not stop the update.
        return;
    }
    lock_ = std::move(lock);
    lockedLocation_ = location;
}

void QtSerialPort::Unlock() {
    lock_.reset();
    lockedLocation_.clear();
}

void QtSerialPort::Open(const std::string& name, std::int32_t baud) {
    if (port_.isOpen()) port_.close();
    port_.clearError();
    const std::string location = PortSystemLocation(name);
    Lock(location);
    port_.setPortName(QString::fromStdString(location));
    // Qt hands a rate outside its table to the driver unchanged (termios2 BOTHER on Linux).
    port_.setBaudRate(baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);

    ClearSystemError();
    // Qt opens exclusively: a lock file and TIOCEXCL on Unix, no sharing on Windows.
    if (!port_.open(QIODevice::ReadWrite)) {
        Unlock();
        FailOpen(name, location);
    }
    // A pseudo-terminal has no modem lines; refusing to drop them is harmless.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
}

void QtSerialPort::Close() {
    if (port_.isOpen()) port_.close();
    port_.clearError();
    Unlock();
}

bool QtSerialPort::IsOpen() const { return port_.isOpen(); }

void QtSerialPort::Purge() {
    RequireOpen();
    if (!port_.clear(QSerialPort::AllDirections)) {
        Fail(port_text::kPurge);
    }
}

void QtSerialPort::Write(std::span<const std::uint8_t> bytes) {
    RequireOpen();
    const auto size = static_cast<qint64>(bytes.size());
    if (port_.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        Fail(port_text::kWrite);
    }
    const int timeoutMs = kWriteConstantMs + kWriteMsPerByte * static_cast<int>(bytes.size());
    if (!port_.waitForBytesWritten(timeoutMs)) {
        if (port_.error() == QSerialPort::TimeoutError) {
            // What did not go out shows up as a missing reply; the next purge drops it.
            port_.clearError();
            return;
        }
        Fail(port_text::kWrite);
    }
}

int QtSerialPort::ReadByte(int timeoutMs) {
    RequireOpen();
    QDeadlineTimer deadline(timeoutMs < 0 ? 0 : timeoutMs);
    while (port_.bytesAvailable() == 0) {
        const auto remaining = static_cast<int>(deadline.remainingTime());
        if (!port_.waitForReadyRead(remaining < 0 ? 0 : remaining)) {
            if (port_.error() == QSerialPort::TimeoutError ||
                port_.error() == QSerialPort::NoError) {
                port_.clearError();
                if (deadline.hasExpired()) return -1;
                continue;
            }
            // The other end went away: a failure of the port, never a time-out.
            Fail(port_text::kRead);
        }
    }
    char c = 0;
    if (!port_.getChar(&c)) Fail(port_text::kRead);
    return static_cast<unsigned char>(c);
}

}  // namespace brennix
