#pragma once
// The time-outs that our Windows port hands the driver. No Qt.
#include <windows.h>

namespace brennix {

// Reads return as soon as a byte is there, or after `readMs` with none (at
// once for 0); a write of n bytes may take n times timing::kWritePerByte plus
// timing::kWriteConstant, as the POSIX port allows it.
COMMTIMEOUTS CommTimeoutsFor(DWORD readMs);

}  // namespace brennix
