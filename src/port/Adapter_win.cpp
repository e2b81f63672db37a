#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "LatencyTimer.h"
#include "brennix/text/Wide.h"

namespace brennix::adapter {
namespace {

// The FTDI driver keeps each adapter's settings under its own enumerator:
// FTDIBUS\<ids>\<instance>\Device Parameters, with PortName and LatencyTimer.
// Reading them needs no administrator rights.
constexpr const wchar_t* kFtdiBus = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The names of the subkeys of `key`.
std::vector<std::wstring> Subkeys(HKEY key) {
    std::vector<std::wstring> names;
    // A registry key name has at most 255 characters, so one more leaves room for the terminator.
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        // The call overwrites length with the name's own length, so the full capacity is set again
        // for each key.
        DWORD length = static_cast<DWORD>(std::size(name));
        if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            // Any failure ends the list, not just running out of subkeys; the names found so far
            // are still returned.
            break;
        }
        names.emplace_back(name, length);
    }
    return names;
}

// `port` must already be in upper case, since only the registry's name is converted here. A match
// without a readable DWORD timer gives nullopt, just like no match.
std::optional<int> TimerIfPort(HKEY instance, const std::string& port) {
    HKEY parameters = nullptr;
    if (RegOpenKeyExW(instance, L"Device Parameters", 0, KEY_QUERY_VALUE, &parameters) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<int> timer;
    wchar_t name[64] = {};
    // The last character is held back from the query and stays zero, because a registry string may
    // be stored without its terminator.
    DWORD bytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(parameters, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_SZ && Upper(Utf8FromWide(name)) == port) {
        DWORD ms = 0;
        DWORD size = sizeof ms;
        if (RegQueryValueExW(parameters, L"LatencyTimer", nullptr, &type,
                             reinterpret_cast<BYTE*>(&ms), &size) == ERROR_SUCCESS &&
            type == REG_DWORD) {
            timer = static_cast<int>(ms);
        }
    }
    RegCloseKey(parameters);
    return timer;
}

}  // namespace

std::optional<int> LatencyTimerMs(const std::string& location) {
    std::string port = Upper(location);
    // The device prefix is cut off, so "\\.\COM12" is compared as "COM12", the form PortName has.
    if (port.rfind("\\\\.\\", 0) == 0) port = port.substr(4);
    HKEY bus = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kFtdiBus, 0, KEY_ENUMERATE_SUB_KEYS, &bus) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::optional<int> timer;
    for (const std::wstring& ids : Subkeys(bus)) {
        HKEY device = nullptr;
        if (RegOpenKeyExW(bus, ids.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &device) != ERROR_SUCCESS)
            continue;
        for (const std::wstring& instance : Subkeys(device)) {
            HKEY key = nullptr;
            if (RegOpenKeyExW(device, instance.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) !=
                ERROR_SUCCESS)
                continue;
            timer = TimerIfPort(key, port);
            RegCloseKey(key);
            if (timer) break;
        }
        RegCloseKey(device);
        if (timer) break;
    }
    RegCloseKey(bus);
    return timer;
}

// Windows has no call to ask for low latency: the timer is the driver's
// setting, changed in the Device Manager.
std::optional<int> RequestLowLatency(int) { return std::nullopt; }
void RestoreSerialFlags(int, int) {}
bool LowLatencyCanBeAsked() { return false; }

}  // namespace brennix::adapter
