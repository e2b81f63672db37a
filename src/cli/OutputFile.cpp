#include "brennix/cli/OutputFile.h"

#include "brennix/cli/CliTexts.h"
#include "brennix/cli/Terminal.h"

namespace brennix {

std::optional<std::string> AppendRecordLine(int fd, std::string_view record) {
    // One write for the record and its line end: another process appending
    // to the same log never comes between them.
    std::string line(record);
    line += '\n';
    if (std::optional<std::string> failure = AppendWhole(fd, line)) return failure;
    if (!SyncToDisk(fd)) return std::string(Text(CliText::kNotOnDisk));
    return std::nullopt;
}

}  // namespace brennix
