#pragma once
// The byte-level seam under the link: our own port on each system in the
// programs, an in-memory fake in tests. Nothing here throws: every failure
// comes back as data, with the system's code taken at the call that failed.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "brennix/link/LinkTexts.h"

namespace brennix {

// What kind of port failure it was, for the advice that goes with it.
enum class PortFault {
    kOther,
    kNotFound,       // no such port
    kDenied,         // no permission to use it
    kBusy,           // in use by another program
    kNotSerial,      // the name is not a serial port
    kGone,           // closed from the other end (unplugged or reset)
    kNoDescriptors,  // the program may open no more files
    kSpeed,          // the driver did not set the speed asked for
};

// "text (Error: code)", or the text alone for code 0.
std::string PortErrorText(const char* text, int systemCode);

// A failure of the serial port itself.
struct PortFailure {
    const char* text = Text(LinkText::kNotOpen);
    int systemCode = 0;       // the failing call's own code; 0 where it gave none
    std::string systemWords;  // the system's words for that code, without a final period
    PortFault fault = PortFault::kOther;
    std::string advice;  // what to do about it, when there is something to say

    // "Unable to open com port (Error: 2)"
    std::string FirstLine() const { return PortErrorText(text, systemCode); }
    // "No such file or directory. Serial ports on this system: …"
    std::string Detail() const;
    // Both lines, joined by CR LF as every message of the program.
    std::string Message() const;
};

// Nothing when the call did what it should, else its failure.
using PortStatus = std::optional<PortFailure>;

struct ByteRead {
    int byte = -1;  // 0..255, or -1 when none arrived in time
    PortStatus failure;
};

class ISerialPort {
public:
    virtual ~ISerialPort() = default;
    // Opens the named port for exclusive use at exactly `baud`, 8N1, no flow
    // control, DTR and RTS off. A port open before is closed first.
    virtual PortStatus Open(const std::string& name, std::int32_t baud) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Discards everything waiting in both directions.
    virtual PortStatus Purge() = 0;
    // One write call for the whole block, bounded by timing::WriteBudget:
    // a block that does not go out in time is a failure.
    virtual PortStatus Write(std::span<const std::uint8_t> bytes) = 0;
    // The next byte, waiting up to timeoutMs; bytes that arrived together stay
    // for the next calls.
    virtual ByteRead ReadByte(int timeoutMs) = 0;
    // What the last Open found worth telling that did not stop it (a speed a
    // little off the one asked for); empty when nothing.
    virtual std::string Note() const { return {}; }
};

}  // namespace brennix
