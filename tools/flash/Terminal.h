#pragma once

namespace brennix {

// True when standard output is an interactive terminal.
bool StdoutIsTerminal();

}  // namespace brennix
