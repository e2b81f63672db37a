#pragma once
// What the operating system says about a failed call, and about a port's owner.
#include <string>

#include "brennix/link/SerialPort.h"

namespace brennix {

// The system's own words for a code ("Permission denied"), in UTF-8, without
// a final period.
std::string SystemErrorText(int code);
// What kind of failure an open that failed with `code` is.
PortFault OpenFaultOf(int code);
// Whether a read, write or purge that failed with `code` means that the device
// went away (an adapter pulled out, a device reset).
bool IoCodeMeansGone(int code);

// The group that owns the port's device, where the system has groups; else empty.
std::string PortGroup(const std::string& location);
// Whether this process is a member of that group already (false where the
// system has no groups).
bool InPortGroup(const std::string& location);

}  // namespace brennix
