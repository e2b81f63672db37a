#include <gtest/gtest.h>

#include "DeviceId.h"

namespace brennix {
namespace {

struct Case {
    const char* id;
    int vid;  // -1: none
    int pid;
    const char* serial;
};

// Ids as Windows reports them for the adapters we meet, and ones that must give nothing.
const Case kCases[] = {
    // Hardware ids: the ids, never a serial number.
    {"USB\\VID_0403&PID_6001&REV_0600", 0x0403, 0x6001, ""},
    {"USB\\VID_0403&PID_6001", 0x0403, 0x6001, ""},
    {"FTDIBUS\\COMPORT&VID_0403&PID_6015", 0x0403, 0x6015, ""},
    // Instance ids. The FTDI driver adds the port letter to the chip's serial number.
    {"FTDIBUS\\VID_0403+PID_6001+A1B2C3A\\0000", 0x0403, 0x6001, "A1B2C3"},
    {"FTDIBUS\\VID_0403+PID_6010+FT4XYZ12B\\0000", 0x0403, 0x6010, "FT4XYZ12"},
    {"FTDIBUS\\VID_0403+PID_6001+A\\0000", 0x0403, 0x6001, ""},
    {"FTDIBUS\\VID_0403+PID_6001\\0000", 0x0403, 0x6001, ""},
    {"USB\\VID_10C4&PID_EA60\\0001", 0x10C4, 0xEA60, "0001"},
    {"USB\\VID_2341&PID_0043\\85735313632351E0C1A1", 0x2341, 0x0043, "85735313632351E0C1A1"},
    {"usb\\vid_10c4&pid_ea60\\0001", 0x10C4, 0xEA60, "0001"},
    // Made up by Windows for a device without a serial number.
    {"USB\\VID_1A86&PID_7523\\5&2D3A4B1C&0&2", 0x1A86, 0x7523, ""},
    // One interface of a composite device: the serial number is its parent's.
    {"USB\\VID_2341&PID_8036&MI_00\\6&1A2B3C4D&0&0000", 0x2341, 0x8036, ""},
    // Not USB.
    {"ACPI\\PNP0501", -1, -1, ""},
    {"ACPI\\PNP0501\\1", -1, -1, ""},
    {"BTHENUM\\{00001101-0000-1000-8000-00805F9B34FB}_VID&000102D6_PID&0001\\7&1E0C&0&0", -1, -1,
     ""},
    // Garbage.
    {"", -1, -1, ""},
    {"\\\\\\", -1, -1, ""},
    {"VID_0403&PID_6001", -1, -1, ""},
    {"USB\\VID_04G3&PID_60011\\0001", -1, -1, ""},
    {"USB\\VID_0403&PID_\\0001", 0x0403, -1, ""},
    {"USB\\VID_0403&PID_6001\\", 0x0403, 0x6001, ""},
    {"USB\\VID_0403&PID_6001\\AB CD", 0x0403, 0x6001, ""},
    {"USB\\VID_0403&PID_6001\\0001\\extra", -1, -1, ""},
};

TEST(DeviceId, GivesTheUsbIdsAndTheSerialNumber) {
    const auto asInt = [](const std::optional<std::uint16_t>& v) { return v ? int{*v} : -1; };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.id);
        const DeviceIdFacts facts = ParseDeviceId(c.id);
        EXPECT_EQ(asInt(facts.vid), c.vid);
        EXPECT_EQ(asInt(facts.pid), c.pid);
        EXPECT_EQ(facts.serialNumber, c.serial);
    }
}

}  // namespace
}  // namespace brennix
