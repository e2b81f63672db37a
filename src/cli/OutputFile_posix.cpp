#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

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

#if defined(O_PATH)
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#elif defined(O_SEARCH)
constexpr int kFolderFlags = O_SEARCH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif
// As the kernel gives up on a path.
constexpr int kMaxLinks = 40;

// A link that another user may have put there to steer us: it lies in a
// folder that others may write to, and belongs neither to us nor to the
// folder's owner (the kernel's protected_symlinks rule, on every part).
bool MayBePlanted(const struct stat& folder, const struct stat& link) {
    const uid_t me = ::geteuid();
    const bool othersWrite = (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0 || folder.st_uid != me;
    return othersWrite && link.st_uid != me && link.st_uid != folder.st_uid;
}

// The parts of a path between its slashes, empty ones included.
std::deque<std::string> Parts(const std::string& path) {
    std::deque<std::string> parts;
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        parts.emplace_back(path.substr(from, end - from));
        from = end + 1;
    }
    return parts;
}

struct Walked {
    int fd = -1;          // the folder that holds the last part
    std::string leaf;     // the last part
    std::string problem;  // why the walk stopped, and nothing is open
};

// Walks to the folder of `path`'s last part a part at a time, following
// only links that nobody else could have planted; `make` makes the folders
// that are missing, and the path is then a folder's, `shown` in messages.
Walked WalkToFolder(const std::string& path, bool make, const std::string& shown = {}) {
    Walked w;
    const std::string& named = shown.empty() ? path : shown;
    std::deque<std::string> parts = Parts(path);
    w.leaf = parts.back();
    parts.pop_back();
    if (w.leaf.empty() || w.leaf == "." || w.leaf == "..") {
        if (!make) {
            w.problem = Fill(Text(CliText::kCannotOpen), {named, std::strerror(EISDIR)});
            return w;
        }
    }
    const bool absolute = path.front() == '/';
    int dir = ::open(absolute ? "/" : ".", kFolderFlags);
    std::string walked = absolute ? "/" : "";
    const auto fail = [&](std::string why) {
        if (dir >= 0) ::close(dir);
        w.problem = std::move(why);
        return w;
    };
    if (dir < 0) return fail(Fill(Text(CliText::kCannotOpen), {named, std::strerror(errno)}));
    int links = 0;
    while (!parts.empty()) {
        const std::string part = parts.front();
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        struct stat info {};
        if (::fstatat(dir, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            const int code = errno;
            if (code != ENOENT || !make) {
                return fail(Fill(Text(CliText::kCannotOpen), {named, std::strerror(code)}));
            }
            if (::mkdirat(dir, part.c_str(), 0777) != 0 && errno != EEXIST) {
                return fail(
                    Fill(Text(CliText::kCannotMake), {walked + part, std::strerror(errno)}));
            }
            parts.push_front(part);  // looked at again, whoever made it
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            struct stat folder {};
            if (::fstat(dir, &folder) != 0 || MayBePlanted(folder, info)) {
                return fail(Fill(Text(CliText::kPlantedLink),
                                 {named, walked + part, std::to_string(info.st_uid)}));
            }
            if (++links > kMaxLinks) {
                return fail(Fill(Text(CliText::kCannotOpen), {named, std::strerror(ELOOP)}));
            }
            std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
            const ssize_t n = ::readlinkat(dir, part.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
                return fail(Fill(Text(CliText::kCannotOpen), {named, std::strerror(EIO)}));
            }
            target.resize(static_cast<std::size_t>(n));
            const std::deque<std::string> more = Parts(target);
            parts.insert(parts.begin(), more.begin(), more.end());
            if (target.front() == '/') {
                const int root = ::open("/", kFolderFlags);
                ::close(dir);
                dir = root;
                walked = "/";
                if (dir < 0)
                    return fail(Fill(Text(CliText::kCannotOpen), {named, std::strerror(errno)}));
            }
            continue;
        }
        const int next = ::openat(dir, part.c_str(), kFolderFlags);
        if (next < 0) {
            return fail(Fill(Text(CliText::kCannotOpen), {named, std::strerror(errno)}));
        }
        ::close(dir);
        dir = next;
        walked += part + "/";
    }
    w.fd = dir;
    return w;
}

}  // namespace

OutputFile OpenOutputFile(const std::string& path, OutputMode mode,
                          const std::vector<std::string>& inputs) {
    if (path.empty()) return {-1, Text(CliText::kNoFileName)};
    for (const std::string& input : inputs) {
        if (SamePath(path, input)) return Refuse(-1, InputRefusal(path, input));
    }
    Walked folder = WalkToFolder(path, false);
    if (!folder.problem.empty()) return Refuse(-1, std::move(folder.problem));
    const int dir = folder.fd;
    const std::string& leaf = folder.leaf;
    // A file made here is ours; one that exists is looked at through its descriptor,
    // so that it cannot be swapped between the check and the writing. O_NONBLOCK
    // keeps a FIFO from holding the open.
    const int base = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                     (mode == OutputMode::kAppend ? O_APPEND : 0);
    bool created = true;
    int fd = ::openat(dir, leaf.c_str(), base | O_CREAT | O_EXCL, kNewFileMode);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        struct stat link {};
        if (::fstatat(dir, leaf.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0) {
            if (std::string why = Unfit(link, path); !why.empty()) {
                ::close(dir);
                return Refuse(-1, why);
            }
        }
        fd = ::openat(dir, leaf.c_str(), base);
    }
    const int code = errno;
    ::close(dir);
    if (fd < 0) {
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

std::string MakeFolders(const std::string& folder) {
    if (folder.empty()) return Text(CliText::kNoFileName);
    // The folder itself is walked to as the last part of a path inside it.
    Walked walked = WalkToFolder(folder + "/.", true, folder);
    if (walked.fd >= 0) ::close(walked.fd);
    return walked.problem;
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
    // The folder as the log's is reached: no link on the way that another
    // user may have planted. The file and its new copy are named from it.
    Walked folder = WalkToFolder(path, false);
    if (!folder.problem.empty()) return std::move(folder.problem);
    const int dir = folder.fd;
    const std::string& name = folder.leaf;
    struct stat there {};
    if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (std::string why = Unfit(there, path); !why.empty()) {
            ::close(dir);
            return why;
        }
    }
    // Hidden, of this process alone, and not named like the file: a reader
    // that takes every "*.prom" of the folder never sees it.
    const std::string beside = "." + name + "." + std::to_string(::getpid()) + ".tmp";
    // One left by a process of ours that died before its rename.
    ::unlinkat(dir, beside.c_str(), 0);
    const int fd = ::openat(dir, beside.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        const int code = errno;
        ::close(dir);
        return std::string(std::strerror(code));
    }
    ::fchmod(fd, kNewFileMode);  // whatever the umask says
    std::optional<std::string> failure = AppendWhole(fd, bytes);
    if (!failure && ::fsync(fd) != 0) failure = std::strerror(errno);
    if (::close(fd) != 0 && !failure) failure = std::strerror(errno);
    if (!failure && ::renameat(dir, beside.c_str(), dir, name.c_str()) != 0) {
        failure = std::strerror(errno);
    }
    if (failure) ::unlinkat(dir, beside.c_str(), 0);
    ::close(dir);
    return failure;
}

}  // namespace brennix
