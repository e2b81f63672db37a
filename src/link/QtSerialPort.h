#pragma once
#include <QSerialPort>

#include "SerialPort.h"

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
    [[noreturn]] void Fail(const char* text, int systemCode);
    void RequireOpen() const;

    QSerialPort port_;
};

}  // namespace brennix
