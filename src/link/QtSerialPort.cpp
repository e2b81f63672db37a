#include "QtSerialPort.h"

#include <QDeadlineTimer>

#include "SystemError.h"

namespace brennix {
namespace {

// Write time-outs of the line: 100 ms per byte plus 1000 ms.
constexpr int kWriteMsPerByte = 100;
constexpr int kWriteConstantMs = 1000;

}  // namespace

QtSerialPort::QtSerialPort() = default;

QtSerialPort::~QtSerialPort() { Close(); }

void QtSerialPort::Fail(const char* text, int systemCode) {
    port_.clearError();
    throw PortError(PortErrorText(text, systemCode));
}

void QtSerialPort::RequireOpen() const {
    if (!port_.isOpen()) throw PortError(port_text::kNotOpen);
}

void QtSerialPort::Open(const std::string& name, std::int32_t baud) {
    Close();
    port_.setPortName(QString::fromStdString(name));
    // Qt hands a rate outside its table to the driver unchanged (termios2 BOTHER on Linux).
    port_.setBaudRate(baud);
    port_.setDataBits(QSerialPort::Data8);
    port_.setParity(QSerialPort::NoParity);
    port_.setStopBits(QSerialPort::OneStop);
    port_.setFlowControl(QSerialPort::NoFlowControl);

    ClearSystemError();
    // Qt opens exclusively: a lock file and TIOCEXCL on Unix, no sharing on Windows.
    if (!port_.open(QIODevice::ReadWrite)) {
        const int code = LastSystemError();
        const auto error = port_.error();
        port_.clearError();
        if (error == QSerialPort::UnsupportedOperationError) Fail(port_text::kState, code);
        Fail(port_text::kOpen, code);
    }
    // A pseudo-terminal has no modem lines; refusing to drop them is harmless.
    port_.setDataTerminalReady(false);
    port_.setRequestToSend(false);
    port_.clearError();
}

void QtSerialPort::Close() {
    if (port_.isOpen()) port_.close();
    port_.clearError();
}

bool QtSerialPort::IsOpen() const { return port_.isOpen(); }

void QtSerialPort::Purge() {
    RequireOpen();
    ClearSystemError();
    if (!port_.clear(QSerialPort::AllDirections)) Fail(port_text::kPurge, LastSystemError());
}

void QtSerialPort::Write(std::span<const std::uint8_t> bytes) {
    RequireOpen();
    ClearSystemError();
    const auto size = static_cast<qint64>(bytes.size());
    if (port_.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        Fail(port_text::kWrite, LastSystemError());
    }
    const int timeoutMs = kWriteConstantMs + kWriteMsPerByte * static_cast<int>(bytes.size());
    if (!port_.waitForBytesWritten(timeoutMs)) {
        if (port_.error() == QSerialPort::TimeoutError) {
            // What did not go out shows up as a missing reply; the next purge drops it.
            port_.clearError();
            return;
        }
        Fail(port_text::kWrite, LastSystemError());
    }
}

int QtSerialPort::ReadByte(int timeoutMs) {
    RequireOpen();
    QDeadlineTimer deadline(timeoutMs < 0 ? 0 : timeoutMs);
    while (port_.bytesAvailable() == 0) {
        ClearSystemError();
        const auto remaining = static_cast<int>(deadline.remainingTime());
        if (!port_.waitForReadyRead(remaining < 0 ? 0 : remaining)) {
            if (port_.error() == QSerialPort::TimeoutError ||
                port_.error() == QSerialPort::NoError) {
                port_.clearError();
                if (deadline.hasExpired()) return -1;
                continue;
            }
            // The other end went away: a failure of the port, never a time-out.
            Fail(port_text::kRead, LastSystemError());
        }
    }
    char c = 0;
    if (!port_.getChar(&c)) Fail(port_text::kRead, LastSystemError());
    return static_cast<unsigned char>(c);
}

}  // namespace brennix
