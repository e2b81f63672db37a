#pragma once
// The serial port of this system, a thin layer of our own on each one: POSIX
// (termios, flock) and Windows (CreateFileW and the Comm functions). Every
// failure carries the code of the call that failed, read right after it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brennix/link/SerialPort.h"

namespace brennix {

class SystemPort final : public ISerialPort {
public:
    // `listPorts` names the system's ports for the advice that goes with a
    // port that does not exist; without it there is no such advice.
    explicit SystemPort(std::function<std::vector<std::string>()> listPorts = {});
    ~SystemPort() override;
    SystemPort(const SystemPort&) = delete;
    SystemPort& operator=(const SystemPort&) = delete;

    PortStatus Open(const std::string& name, std::int32_t baud) override;
    void Close() override;
    bool IsOpen() const override;
    PortStatus Purge() override;
    PortStatus Write(std::span<const std::uint8_t> bytes) override;
    ByteRead ReadByte(int timeoutMs) override;
    std::string Note() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The device path that a port name stands for, with links resolved, so that
// every name of one port gives the same path; the name itself where there is
// none. A name with a '/' is a path (relative to the working folder); a bare
// name lies in /dev. Windows: the name itself.
std::string PortSystemLocation(const std::string& name);

// A key that is the same for every name of one device (a symlink, a bind
// mount, another device node; on Windows the COM name in any case), so that a
// device is never given twice; empty when the name leads to nothing.
std::string PortIdentity(const std::string& name);

}  // namespace brennix
