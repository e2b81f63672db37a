/*
 * Reads and resets errno, which each thread has for itself.
 */
#include <cerrno>

#include "SystemError.h"

namespace brennix {

int LastSystemError() { return errno; }
void ClearSystemError() { errno = 0; }

}  // namespace brennix
