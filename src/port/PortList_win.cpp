// windows.h first: the others need its types.
// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <cctype>

#include "DeviceId.h"
#include "PortListPlatform.h"
#include "RegistryPorts.h"
#include "brennix/text/Wide.h"

namespace brennix {
namespace {

// The Ports (COM & LPT) device class, devguid.h's GUID_DEVCLASS_PORTS.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A string property of the device; for a list (the hardware ids) its strings in order.
std::vector<std::string> Property(HDEVINFO set, SP_DEVINFO_DATA& device, DWORD property) {
    DWORD type = 0;
    DWORD bytes = 0;
    SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type, nullptr, 0, &bytes);
    if (bytes == 0) return {};
    std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, property, &type,
                                           reinterpret_cast<BYTE*>(data.data()), bytes, nullptr) ||
        (type != REG_SZ && type != REG_MULTI_SZ)) {
        return {};
    }
    std::vector<std::string> strings;
    for (std::size_t from = 0; from < data.size();) {
        const std::size_t end = data.find(L'\0', from);
        if (end == from) break;
        strings.push_back(Utf8FromWide(std::wstring_view(data).substr(from, end - from)));
        from = end + 1;
    }
    return strings;
}

std::string FirstOf(const std::vector<std::string>& strings) {
    return strings.empty() ? std::string() : strings.front();
}

std::string InstanceId(HDEVINFO set, SP_DEVINFO_DATA& device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &device, id, MAX_DEVICE_ID_LEN, nullptr)) return {};
    return Utf8FromWide(id);
}

std::string InstanceId(DEVINST device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return Utf8FromWide(id);
}

// The COM name the device's driver gave it, from the device's own key.
std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA& device) {
    const HKEY key =
        SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[256] = {};
    DWORD bytes = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &bytes);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return {};
    return Utf8FromWide(name);
}

// Windows names a port device "USB Serial Port (COM5)": the name is on the line already.
std::string WithoutPortName(std::string text, const std::string& port) {
    const std::string suffix = " (" + port + ")";
    if (text.size() > suffix.size() &&
        Upper(text.substr(text.size() - suffix.size())) == Upper(suffix)) {
        text.resize(text.size() - suffix.size());
    }
    return text;
}

// What the device manager knows of each serial port that is plugged in.
std::vector<PortFacts> DeviceFacts() {
    std::vector<PortFacts> ports;
    const HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &device); ++index) {
        PortFacts p;
        p.name = PortNameOf(set, device);
        if (p.name.empty()) continue;  // a printer port, or a port without a driver
        p.location = p.name;
        p.description = WithoutPortName(FirstOf(Property(set, device, SPDRP_FRIENDLYNAME)), p.name);
        if (p.description.empty()) p.description = FirstOf(Property(set, device, SPDRP_DEVICEDESC));
        p.manufacturer = FirstOf(Property(set, device, SPDRP_MFG));

        DeviceIdFacts ids = ParseDeviceId(InstanceId(set, device));
        // One interface of a composite USB device: the serial number is the device's.
        DEVINST parent = 0;
        if (ids.vid && ids.serialNumber.empty() &&
            CM_Get_Parent(&parent, device.DevInst, 0) == CR_SUCCESS) {
            const DeviceIdFacts outer = ParseDeviceId(InstanceId(parent));
            if (outer.vid == ids.vid && outer.pid == ids.pid) ids.serialNumber = outer.serialNumber;
        }
        for (const std::string& hardwareId : Property(set, device, SPDRP_HARDWAREID)) {
            if (ids.vid && ids.pid) break;
            const DeviceIdFacts listed = ParseDeviceId(hardwareId);
            if (listed.vid && listed.pid) {
                ids.vid = listed.vid;
                ids.pid = listed.pid;
            }
        }
        p.vid = ids.vid;
        p.pid = ids.pid;
        p.serialNumber = ids.serialNumber;
        ports.push_back(std::move(p));
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace

// The registry says which ports there are; the device manager says what they are.
PortListing PlatformPorts() {
    const RegistryNames registry = ReadRegistryPortNames();
    if (registry.read == ListRead::kNone) return {{}, ListRead::kNone};
    const std::vector<PortFacts> devices = DeviceFacts();
    PortListing listing{{}, registry.read};
    std::vector<PortFacts>& ports = listing.ports;
    for (const std::string& name : registry.names) {
        const auto device = std::find_if(devices.begin(), devices.end(), [&](const PortFacts& d) {
            return Upper(d.name) == Upper(name);
        });
        if (device != devices.end()) {
            PortFacts p = *device;
            p.name = name;
            p.location = name;
            ports.push_back(std::move(p));
        } else {
            ports.push_back({name, name, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt});
        }
    }
    return listing;
}

}  // namespace brennix
