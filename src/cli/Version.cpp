#include "brennix/cli/Version.h"

#include "brennix/config/BrennixConfig.h"

namespace brennix {

std::string VersionText(std::string_view program, std::string_view embeddedImage) {
    std::string text = std::string(program) + " " + config::kVersion + "\n";
    if (!embeddedImage.empty()) text += "Embedded image: " + std::string(embeddedImage) + "\n";
    return text;
}

}  // namespace brennix
