#pragma once
// The byte-level seam under the link: the real port on QSerialPort in the
// program, an in-memory fake in tests.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace brennix {

// A failure of the serial port itself; its message is shown to the user as is.
class PortError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Texts of the port failures, followed by " (Error: N)" when the system gave a code.
namespace port_text {
inline constexpr const char* kOpen = "Unable to open com port";
inline constexpr const char* kSetup = "SetupComm function failed";
inline constexpr const char* kState = "SetCommState function failed";
inline constexpr const char* kTimeouts = "SetCommTimeouts failed";
inline constexpr const char* kPurge = "PurgeComm function failed";
inline constexpr const char* kWrite = "WriteFile function failed";
inline constexpr const char* kRead = "ReadFile function failed";
inline constexpr const char* kNotOpen = "Port Not Open";
}  // namespace port_text

// "text (Error: code)", or the text alone for code 0.
std::string PortErrorText(const char* text, int systemCode);

class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    // Opens the named port for exclusive use at exactly `baud`, 8N1, no flow
    // control, DTR and RTS off. Throws PortError.
    virtual void Open(const std::string& name, std::int32_t baud) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Discards everything waiting in both directions. Throws PortError.
    virtual void Purge() = 0;
    // One write call for the whole block. Throws PortError.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    // The next byte (0..255), or -1 when none arrived within timeoutMs. Throws PortError.
    virtual int ReadByte(int timeoutMs) = 0;
};

}  // namespace brennix
