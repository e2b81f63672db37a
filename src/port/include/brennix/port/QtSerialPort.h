#pragma once
#include <QSerialPort>
#include <memory>

#include "brennix/link/SerialPort.h"

class QLockFile;

namespace brennix {

// The real port. Blocking calls only: it works without an event loop.
class QtSerialPort final : public ISerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;

    void Open(const std::string& name, std::int32_t baud) override;
    void Close() override;
    bool IsOpen() const override;
    void Purge() override;
    void Write(std::span<const std::uint8_t> bytes) override;
    int ReadByte(int timeoutMs) override;

private:
    [[noreturn]] void Fail(const char* text);
    [[noreturn]] void FailOpen(const std::string& name, const std::string& location);
    void RequireOpen() const;
    // One update at a time per device, whatever name it is opened by.
    void Lock(const std::string& location);
    void Unlock();

    QSerialPort port_;
    std::unique_ptr<QLockFile> lock_;
    std::string lockedLocation_;
};

}  // namespace brennix
