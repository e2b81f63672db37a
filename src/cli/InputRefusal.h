#pragma once
// The refusal of a file to write that is one of the inputs, alike on every platform.
#include <string>

#include "brennix/cli/CliTexts.h"

namespace brennix {

// The input is named too when `path` reaches it under another name.
inline std::string InputRefusal(const std::string& path, const std::string& input) {
    return path == input ? Fill(Text(CliText::kIsInput), {path})
                         : Fill(Text(CliText::kIsNamedInput), {path, input});
}

}  // namespace brennix
