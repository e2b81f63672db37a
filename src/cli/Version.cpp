#include "brennix/cli/Version.h"

#include "brennix/cli/CliTexts.h"
#include "brennix/config/BrennixConfig.h"

namespace brennix {

std::string VersionText(std::string_view program, std::string_view embeddedImage) {
    std::string text = Fill(Text(CliText::kVersion), {program, config::kVersion}) + "\n";
    if (!embeddedImage.empty()) text += Fill(Text(CliText::kEmbeddedImage), {embeddedImage}) + "\n";
    return text;
}

}  // namespace brennix
