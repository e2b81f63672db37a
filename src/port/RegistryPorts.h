#pragma once
// The serial ports that Windows knows, read from the registry: on Windows
// the port list is this list alone. No Qt.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "brennix/port/PortList.h"

namespace brennix {

struct RegistryNames {
    std::vector<std::string> names;  // in UTF-8, in the registry's order
    ListRead read = ListRead::kWhole;
};

// The data of every string value under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM
// (each one a port name such as "COM3"). A missing key is a machine without
// serial ports: read whole, and empty.
RegistryNames ReadRegistryPortNames();
// The names alone, as far as they could be read.
std::vector<std::string> RegistryPortNames();

// The same of any open key, whose values are read one by one.
RegistryNames ReadPortNames(HKEY key);

// One value of a key, as RegEnumValueW answers for it: its result, its type
// and its string data (without the terminator the data may carry).
using ReadValue = std::function<LONG(DWORD index, DWORD& type, std::wstring& data)>;
// The names among the first `count` values: a value that does not fit, or is
// no string, is passed over; one that cannot be read ends the reading, part-way
// after the first value, not at all at the first.
RegistryNames CollectPortNames(DWORD count, const ReadValue& read);

}  // namespace brennix
