#pragma once

namespace brennix {

// The operating system's code of the last failed call (errno, GetLastError()).
int LastSystemError();
void ClearSystemError();

}  // namespace brennix
