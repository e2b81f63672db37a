#include <windows.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "CommTimeouts.h"
#include "PortAdvice.h"
#include "SystemError.h"
#include "brennix/link/Timing.h"
#include "brennix/port/SystemPort.h"
#include "brennix/text/Wide.h"

namespace brennix {
namespace {

// Queue sizes asked of the driver.
constexpr DWORD kQueueBytes = 1024;

// "COM12" for "com12" and "\\.\COM12": the name a port has whatever way it is written.
std::string ComName(std::string name) {
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// The name of the claim our programs put on a port while they hold it. Wine,
// and drivers that allow sharing, let a second handle open a port: two of our
// programs on one device would garble each other's frames. Global, since a
// port is the machine's, not a session's; any user may make such an object.
std::wstring ClaimName(std::string comName) {
    // A backslash would name a namespace that does not exist.
    std::replace(comName.begin(), comName.end(), '\\', '_');
    return WideFromUtf8("Global\\BrennixUpdate-" + comName);
}

}  // namespace

COMMTIMEOUTS CommTimeoutsFor(DWORD readMs) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = readMs == 0 ? 0 : MAXDWORD;
    t.ReadTotalTimeoutConstant = readMs;
    t.WriteTotalTimeoutMultiplier = timing::Ms(timing::kWritePerByte);
    t.WriteTotalTimeoutConstant = timing::Ms(timing::kWriteConstant);
    return t;
}

struct SystemPort::Impl {
    std::function<std::vector<std::string>()> listPorts;

    explicit Impl(std::function<std::vector<std::string>()> ports) : listPorts(std::move(ports)) {}
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Held while the port is: the object lives as long as a handle to it, so
    // its being there is the claim (no owning thread, gone with the process).
    HANDLE claim = nullptr;
    DWORD readWaitMs = MAXDWORD;  // the read time-out in force, so it is set only on change
    std::string note;             // what the last open found worth telling
    std::array<std::uint8_t, 512> buffer{};
    DWORD head = 0;
    DWORD tail = 0;

    PortFailure Failure(const char* text, DWORD code, PortFault fault,
                        std::string adviceText = {}) {
        return MakeFailure(text, static_cast<int>(code), fault, std::move(adviceText));
    }

    // A failed read, write or purge, with the code that call left.
    PortFailure IoFailed(const char* text) {
        const DWORD code = GetLastError();
        const bool gone = IoCodeMeansGone(static_cast<int>(code));
        return Failure(text, code, gone ? PortFault::kGone : PortFault::kOther,
                       gone ? advice::Gone() : std::string());
    }

    // A read that brought nothing is a time-out, or a line that hung up: Wine
    // reads a pulled adapter as the end of a file, without an error. The
    // port's status tells the two apart.
    PortStatus StillThere(const char* text) {
        DWORD errors = 0;
        if (!ClearCommError(handle, &errors, nullptr)) return IoFailed(text);
        return std::nullopt;
    }

    // A driver call after the open failed: its code, taken before anything
    // else is called, and the port let go again.
    PortFailure SetupFailed(const char* text) {
        const DWORD code = GetLastError();
        CloseAll();
        return Failure(text, code, PortFault::kOther);
    }

    // Windows names no holder of a port, and limits handles by memory alone.
    PortFailure OpenFailure(DWORD code, const std::string& name) {
        return brennix::OpenFailure(static_cast<int>(code), {name, listPorts, {}, {}, {}, 0});
    }

    // Set only when the read time-out changes; the write's never does.
    bool SetTimeouts(DWORD readMs) {
        if (readMs == readWaitMs) return true;
        COMMTIMEOUTS t = CommTimeoutsFor(readMs);
        if (!SetCommTimeouts(handle, &t)) return false;
        readWaitMs = readMs;
        return true;
    }

    // Another of our programs holds the port when its claim is there already,
    // or was made by another user (whose object we may not open).
    bool Claim(const std::string& comName) {
        claim = CreateMutexW(nullptr, FALSE, ClaimName(comName).c_str());
        const DWORD code = GetLastError();
        if (claim && code != ERROR_ALREADY_EXISTS) return true;
        if (claim) CloseHandle(claim);
        claim = nullptr;
        // Any other failure leaves the port to its own exclusivity.
        return code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED;
    }

    void CloseAll() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        if (claim) CloseHandle(claim);
        claim = nullptr;
        readWaitMs = MAXDWORD;
        head = tail = 0;
    }
};

SystemPort::SystemPort(std::function<std::vector<std::string>()> listPorts)
    : impl_(std::make_unique<Impl>(std::move(listPorts))) {}

SystemPort::~SystemPort() { Close(); }

PortStatus SystemPort::Open(const std::string& name, std::int32_t baud) {
    Close();
    Impl& p = *impl_;
    p.note.clear();
    if (name.empty()) return p.OpenFailure(ERROR_FILE_NOT_FOUND, name);
    // What Windows itself answers for a port another program has open.
    if (!p.Claim(ComName(name))) return p.OpenFailure(ERROR_ACCESS_DENIED, name);
    // "\\.\" reaches every port, COM10 and above included.
    const std::wstring path = WideFromUtf8("\\\\.\\" + ComName(name));
    p.handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (p.handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        p.CloseAll();
        return p.OpenFailure(code, name);
    }
    if (!SetupComm(p.handle, kQueueBytes, kQueueBytes))
        return p.SetupFailed(Text(LinkText::kSetup));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(p.handle, &dcb)) return p.SetupFailed(Text(LinkText::kState));
    dcb.BaudRate = static_cast<DWORD>(baud);  // any number: the driver gets it unchanged
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    dcb.fAbortOnError = FALSE;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(p.handle, &dcb)) return p.SetupFailed(Text(LinkText::kState));
    // What the driver really set: some fall back when their divisor cannot make it.
    DCB set{};
    set.DCBlength = sizeof set;
    if (!GetCommState(p.handle, &set)) return p.SetupFailed(Text(LinkText::kState));
    // 38400 for a speed with no standard code is Linux's mark for "the custom
    // divisor": Wine puts any other speed on the line that way and reads the
    // mark back, so there the speed cannot be read back at all.
    constexpr DWORD kCustomDivisorMark = 38400;
    const bool unknown = set.BaudRate == kCustomDivisorMark && baud != 38400 && baud > 115200;
    SpeedCheck check =
        unknown ? SpeedCheck{} : CheckSpeed(baud, static_cast<std::int32_t>(set.BaudRate));
    if (check.failure) {
        p.CloseAll();
        return check.failure;
    }
    p.note = std::move(check.note);
    if (!p.SetTimeouts(0)) return p.SetupFailed(Text(LinkText::kTimeouts));
    return std::nullopt;
}

void SystemPort::Close() { impl_->CloseAll(); }

bool SystemPort::IsOpen() const { return impl_->handle != INVALID_HANDLE_VALUE; }

std::string SystemPort::Note() const { return impl_->note; }

PortStatus SystemPort::Purge() {
    Impl& p = *impl_;
    if (p.handle == INVALID_HANDLE_VALUE)
        return p.Failure(Text(LinkText::kNotOpen), 0, PortFault::kOther);
    p.head = p.tail = 0;
    if (!PurgeComm(p.handle, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT))
        return p.IoFailed(Text(LinkText::kPurge));
    return std::nullopt;
}

PortStatus SystemPort::Write(std::span<const std::uint8_t> bytes) {
    Impl& p = *impl_;
    if (p.handle == INVALID_HANDLE_VALUE)
        return p.Failure(Text(LinkText::kNotOpen), 0, PortFault::kOther);
    DWORD written = 0;
    if (!WriteFile(p.handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return p.IoFailed(Text(LinkText::kWrite));
    if (written != bytes.size()) {
        // The write time-out ran out: no call failed, the line did not take it.
        return p.Failure(Text(LinkText::kWrite), 0, PortFault::kOther,
                         advice::WriteTimedOut(timing::WriteBudget(bytes.size())));
    }
    return std::nullopt;
}

ByteRead SystemPort::ReadByte(int timeoutMs) {
    Impl& p = *impl_;
    if (p.handle == INVALID_HANDLE_VALUE) {
        return {-1, p.Failure(Text(LinkText::kNotOpen), 0, PortFault::kOther)};
    }
    if (p.head == p.tail) {
        if (!p.SetTimeouts(static_cast<DWORD>(std::max(timeoutMs, 0)))) {
            const DWORD code = GetLastError();
            return {-1, p.Failure(Text(LinkText::kTimeouts), code, PortFault::kOther)};
        }
        DWORD got = 0;
        if (!ReadFile(p.handle, p.buffer.data(), static_cast<DWORD>(p.buffer.size()), &got,
                      nullptr))
            return {-1, p.IoFailed(Text(LinkText::kRead))};
        if (got == 0) return {-1, p.StillThere(Text(LinkText::kRead))};
        p.head = 0;
        p.tail = got;
    }
    return {p.buffer[p.head++], std::nullopt};
}

std::string PortIdentity(const std::string& name) { return name.empty() ? name : ComName(name); }

}  // namespace brennix
