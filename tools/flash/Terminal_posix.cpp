#include <unistd.h>

#include "Terminal.h"

namespace brennix {

bool StdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

}  // namespace brennix
