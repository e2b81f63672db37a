#pragma once
// The byte-level seam under the link: the real port on QSerialPort in the
// program, an in-memory fake in tests.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace brennix {

// What kind of port failure it was, for the advice that goes with it.
enum class PortFault {
    kOther,
    kNotFound,   // no such port
    kDenied,     // no permission to use it
    kBusy,       // in use by another program
    kNotSerial,  // the name is not a serial port
    kGone,       // closed from the other end (unplugged or reset)
};

// A failure of the serial port itself. what() is the first line the user
// sees, "text (Error: N)"; Detail() is a second line with the system's own
// words and what to do, when there is one.
class PortError : public std::runtime_error {
public:
    explicit PortError(const std::string& firstLine, std::string detail = {},
                       PortFault fault = PortFault::kOther, int systemCode = 0)
        : std::runtime_error(firstLine),
          detail_(std::move(detail)),
          fault_(fault),
          systemCode_(systemCode) {}

    const std::string& Detail() const { return detail_; }
    PortFault Fault() const { return fault_; }
    int SystemCode() const { return systemCode_; }
    void AppendToDetail(const std::string& more) { detail_ += more; }
    // Both lines, joined by CR LF as every message of the program.
    std::string Message() const {
        return detail_.empty() ? std::string(what()) : std::string(what()) + "\r\n" + detail_;
    }

private:
    std::string detail_;
    PortFault fault_;
    int systemCode_;
};

// Texts of the port failures, followed by " (Error: N)" when the system gave a code.
namespace port_text {
inline constexpr const char* kOpen = "Unable to open com port";
// Kept for the Windows driver's words; Qt reports no queue-size or time-out failure.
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
