#pragma once
// Files a program writes on the user's behalf (logs, dumps, images). A
// program run as root must not be steered into another user's file: a final
// symbolic link is never followed, nor a link on the way that another user
// may have planted (one in a folder others may write to that belongs neither
// to us nor to the folder's owner), and an existing file must be a regular
// file of the user running the program.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brennix {

enum class OutputMode {
    kAppend,   // records are added at the end; nothing is ever cut
    kReplace,  // the file's old contents go, once it was found fit
};

struct OutputFile {
    int fd = -1;          // open for writing, or -1
    std::string problem;  // why it was refused, and what to give instead
    int error = 0;        // the system's code when opening itself failed
    explicit operator bool() const { return fd >= 0; }
};

// New files get mode 0644 whatever the umask. A file that is one of `inputs`
// (by identity, under whatever name) is refused before anything in it changes.
OutputFile OpenOutputFile(const std::string& path, OutputMode mode,
                          const std::vector<std::string>& inputs = {});
void CloseOutputFile(int fd);

// Makes the folder and those above it that are missing, walking to it as
// OpenOutputFile walks to a file's folder. Empty when it is there; why not otherwise.
std::string MakeFolders(const std::string& folder);

// True when `path` is the very file open as `fd` (same device and inode),
// under whatever name.
bool IsSameFile(int fd, const std::string& path);

// Writes all of `bytes` at the end of the file (or into a pipe). When that
// fails a file is cut back to where it ended before, and the system's reason
// is returned. The file's lock is held meanwhile, so that processes appending
// to one log never cut back each other's records.
std::optional<std::string> AppendWhole(int fd, std::string_view bytes);

// A record of a log: `record` and its line end appended whole (AppendWhole)
// and on the disk before it returns, so that a record said to be kept is;
// why it could not be, otherwise.
std::optional<std::string> AppendRecordLine(int fd, std::string_view record);

// Puts `bytes` in place of the file at `path` in one step: written beside it,
// on disk, then renamed over it, so that a reader sees the old file or the
// new one, never part of one. The new file has mode 0644 whatever the umask;
// an existing one is refused as OpenOutputFile refuses it (a symbolic link
// there is never followed). Returns why it could not be done.
std::optional<std::string> ReplaceWhole(const std::string& path, std::string_view bytes,
                                        const std::vector<std::string>& inputs = {});

}  // namespace brennix
