#pragma once
// A message as the lines it is made of.
#include <string>
#include <vector>

namespace brennix {

// The lines of a message, split at LF with a CR before it dropped; a message
// without line ends is one line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace brennix
