#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "InputRefusal.h"
#include "brennix/cli/CliTexts.h"
#include "brennix/cli/OutputFile.h"

namespace brennix {
namespace {

constexpr mode_t kNewFileMode = 0644;

OutputFile Refuse(int fd, std::string problem) {
    if (fd >= 0) ::close(fd);
    return {-1, std::move(problem)};
}

// Whether `path`, links followed, is the file `input`.
bool SamePath(const std::string& path, const std::string& input) {
    struct stat a {};
    struct stat b {};
    return ::stat(path.c_str(), &a) == 0 && ::stat(input.c_str(), &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Why an existing file is no place to write, or empty when it is.
std::string Unfit(const struct stat& info, const std::string& path) {
    if (S_ISLNK(info.st_mode)) return Fill(Text(CliText::kSymbolicLink), {path});
    if (!S_ISREG(info.st_mode)) return Fill(Text(CliText::kNotRegular), {path});
    if (info.st_uid != ::geteuid()) return Fill(Text(CliText::kOtherOwner), {path});
    return {};
}

}  // namespace

OutputFile OpenOutputFile(const std::string& path, OutputMode mode,
                          const std::vector<std::string>& inputs) {
    if (path.empty()) return {-1, Text(CliText::kNoFileName)};
    for (const std::string& input : inputs) {
        if (SamePath(path, input)) return Refuse(-1, InputRefusal(path, input));
    }
    // A file made here is ours; one that exists is looked at through its descriptor,
    // so that it cannot be swapped between the check and the writing. O_NONBLOCK
    // keeps a FIFO from holding the open.
    const int base = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                     (mode == OutputMode::kAppend ? O_APPEND : 0);
    bool created = true;
    int fd = ::open(path.c_str(), base | O_CREAT | O_EXCL, kNewFileMode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0) {
            if (std::string why = Unfit(link, path); !why.empty()) return Refuse(-1, why);
        }
        fd = ::open(path.c_str(), base);
    }
    if (fd < 0) {
        const int code = errno;
        if (code == ELOOP) return Refuse(-1, Fill(Text(CliText::kSymbolicLink), {path}));
        OutputFile refused =
            Refuse(-1, Fill(Text(CliText::kCannotOpen), {path, std::strerror(code)}));
        refused.error = code;
        return refused;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Refuse(fd, Fill(Text(CliText::kCannotLookAt), {path, std::strerror(errno)}));
    if (!created) {
        if (std::string why = Unfit(info, path); !why.empty()) return Refuse(fd, why);
    } else {
        ::fchmod(fd, kNewFileMode);  // whatever the umask says
    }
    for (const std::string& input : inputs) {
        if (IsSameFile(fd, input)) {
            return Refuse(fd, InputRefusal(path, input));
        }
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (mode == OutputMode::kReplace && !created && ::ftruncate(fd, 0) != 0) {
        return Refuse(fd, Fill(Text(CliText::kCannotEmpty), {path, std::strerror(errno)}));
    }
    return {fd, {}};
}

void CloseOutputFile(int fd) {
    if (fd >= 0) ::close(fd);
}

bool IsSameFile(int fd, const std::string& path) {
    struct stat a {};
    struct stat b {};
    if (::fstat(fd, &a) != 0 || ::stat(path.c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::optional<std::string> AppendWhole(int fd, std::string_view bytes) {
    // Advisory, among those who take it: every program of ours does. A file
    // that cannot be locked is still written.
    struct Held {
        int fd;
        bool locked;
        ~Held() {
            if (locked) (void)::flock(fd, LOCK_UN);
        }
    } const held{fd, ::flock(fd, LOCK_EX) == 0};
    struct stat before {};
    const bool sized = ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            // A short write says no reason; the rest, written again, does.
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        const int code = written < 0 ? errno : ENOSPC;
        if (sized) (void)::ftruncate(fd, before.st_size);
        return std::string(std::strerror(code));
    }
    return std::nullopt;
}

std::optional<std::string> ReplaceWhole(const std::string& path, std::string_view bytes,
                                        const std::vector<std::string>& inputs) {
    if (path.empty()) return Text(CliText::kNoFileName);
    for (const std::string& input : inputs) {
        if (SamePath(path, input)) return InputRefusal(path, input);
    }
    struct stat there {};
    if (::lstat(path.c_str(), &there) == 0) {
        if (std::string why = Unfit(there, path); !why.empty()) return why;
    }
    // Hidden, of this process alone, and not named like the file: a reader
    // that takes every "*.prom" of the folder never sees it.
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string beside = folder + "." + name + "." + std::to_string(::getpid()) + ".tmp";
    // One left by a process of ours that died before its rename.
    ::unlink(beside.c_str());
    const int fd =
        ::open(beside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) return std::string(std::strerror(errno));
    ::fchmod(fd, kNewFileMode);  // whatever the umask says
    std::optional<std::string> failure = AppendWhole(fd, bytes);
    if (!failure && ::fsync(fd) != 0) failure = std::strerror(errno);
    if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
    if (!failure && ::rename(beside.c_str(), path.c_str()) != 0) failure = std::strerror(errno);
    if (failure) ::unlink(beside.c_str());
    return failure;
}

}  // namespace brennix
