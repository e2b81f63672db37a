#pragma once
// What the operating system says about a failed call, and about a port.
#include <string>

#include "brennix/link/SerialPort.h"

namespace brennix {

// The operating system's code of the last failed call (errno, GetLastError()).
int LastSystemError();
void ClearSystemError();

// The system's own words for a code ("Permission denied"), without a final period.
std::string SystemErrorText(int code);
// The code whose text is `text`, or 0. Qt keeps the text of the call that
// failed, while the code has often been overwritten by later calls.
int SystemCodeFromText(const std::string& text);
// The code of a port that another program holds.
int BusySystemCode();
// What kind of failure an open that failed with `code` is.
PortFault OpenFaultOf(int code);

// The device path that a port name stands for, with links resolved, so that
// every name of one port gives the same path; the name itself where there is none.
std::string PortSystemLocation(const std::string& name);
// The group that owns the port's device, where the system has groups; else empty.
std::string PortGroup(const std::string& location);

}  // namespace brennix
