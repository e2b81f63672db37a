#include <io.h>
#include <stdio.h>

#include "Terminal.h"

namespace brennix {

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace brennix
