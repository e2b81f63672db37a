#pragma once
// What a Windows device identifier says about a USB serial adapter: its USB
// vendor and product ids and its serial number. Plain text work, no system
// calls, so that it is tested on every system.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brennix {

struct DeviceIdFacts {
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    std::string serialNumber;  // empty when the id carries none
};

// `id` is a hardware id ("USB\VID_0403&PID_6001&REV_0600",
// "FTDIBUS\COMPORT&VID_0403&PID_6015") or a device instance id
// ("USB\VID_10C4&PID_EA60\0001", "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000").
// Anything it does not recognise gives nothing.
DeviceIdFacts ParseDeviceId(std::string_view id);

}  // namespace brennix
