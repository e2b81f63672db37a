#include "brennix/cli/Version.h"

#include "brennix/cli/CliTexts.h"
#include "brennix/config/BrennixConfig.h"

namespace brennix {

namespace {
// Where the programs are shipped with their licences: the Windows folder, or the package's docs.
#ifdef _WIN32
constexpr CliText kLicencesHere = CliText::kLicencesWindows;
#else
constexpr CliText kLicencesHere = CliText::kLicencesPackage;
#endif
}  // namespace

std::string VersionText(std::string_view program, std::string_view embeddedImage) {
    std::string text = Fill(Text(CliText::kVersion), {program, config::kVersion}) + "\n";
    if (!embeddedImage.empty()) text += Fill(Text(CliText::kEmbeddedImage), {embeddedImage}) + "\n";
    text += std::string(Text(kLicencesHere)) + "\n";
    return text;
}

}  // namespace brennix
