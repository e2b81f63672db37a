#pragma once
// The serial ports that Windows knows, read from the registry: on Windows
// the port list is this list alone. No Qt.
#include <string>
#include <vector>

namespace brennix {

// The data of every string value under HKEY_LOCAL_MACHINE\HARDWARE\DEVICEMAP\SERIALCOMM
// (each one a port name such as "COM3"), in UTF-8 and in the registry's order.
// Empty when the key is missing, as it is on a machine without serial ports.
std::vector<std::string> RegistryPortNames();

}  // namespace brennix
