#include "DeviceId.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace brennix {
namespace {

std::vector<std::string_view> Split(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find_first_of(separators, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// "VID_0403" with `key` "VID_": exactly four hex digits, as Windows writes them.
std::optional<std::uint16_t> HexField(std::string_view token, std::string_view key) {
    if (token.size() != key.size() + 4 || !SameIgnoringCase(token.substr(0, key.size()), key))
        return std::nullopt;
    unsigned value = 0;
    for (const char c : token.substr(key.size())) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// What Windows takes from a device's serial number: printable characters
// without blanks. An '&' marks an instance id it made up itself.
bool SerialLike(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7F && c != '&';
    });
}

}  // namespace

DeviceIdFacts ParseDeviceId(std::string_view id) {
    DeviceIdFacts facts;
    // ENUMERATOR\DEVICE[\INSTANCE]
    const std::vector<std::string_view> segments = Split(id, "\\");
    if (segments.size() < 2 || segments.size() > 3) return facts;
    const std::string_view bus = segments[0];
    const std::string_view device = segments[1];
    // USB writes VID_xxxx&PID_yyyy; the FTDI driver's own bus VID_xxxx+PID_yyyy+serial.
    const std::vector<std::string_view> tokens = Split(device, "&+");
    bool interface = false;
    for (const std::string_view token : tokens) {
        if (const auto vid = HexField(token, "VID_")) facts.vid = vid;
        if (const auto pid = HexField(token, "PID_")) facts.pid = pid;
        if (token.size() > 3 && SameIgnoringCase(token.substr(0, 3), "MI_")) interface = true;
    }
    if (!facts.vid || !facts.pid) return facts;

    if (SameIgnoringCase(bus, "FTDIBUS")) {
        // The driver adds the chip's port letter (A for the first) to its serial number.
        const std::vector<std::string_view> parts = Split(device, "+");
        if (parts.size() == 3 && parts[2].size() > 1 && SerialLike(parts[2]))
            facts.serialNumber = std::string(parts[2].substr(0, parts[2].size() - 1));
    } else if (SameIgnoringCase(bus, "USB") && segments.size() == 3 && !interface) {
        // A device without a serial number gets an instance id that Windows
        // makes up from where it is plugged in ("5&2D3A4B1C&0&2").
        if (SerialLike(segments[2])) facts.serialNumber = std::string(segments[2]);
    }
    return facts;
}

}  // namespace brennix
