/*
 * Reads and resets the calling thread's last Win32 error code.
 */
#include <windows.h>

#include "SystemError.h"

namespace brennix {

int LastSystemError() { return static_cast<int>(GetLastError()); }
void ClearSystemError() { SetLastError(0); }

}  // namespace brennix
