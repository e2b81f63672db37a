/*
 * Wraps the system calls behind the output file tests in plain functions that answer with text.
 * Those that change an owner look the name up in the user database, set user and group together,
 * and on failure hand back the text of errno. These and the mount ordinarily need root, so callers
 * ask IsRoot first. A SmallDisk keeps its folder mounted for its own lifetime and has to go before
 * that folder is removed.
 */
#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "Files.h"

namespace brennix::test {

bool IsRoot() { return ::geteuid() == 0; }

long UidOf(const char* user) {
    const struct passwd* who = ::getpwnam(user);
    return who != nullptr ? static_cast<long>(who->pw_uid) : -1;
}

// mkdtemp needs the six X at the end and writes the chosen letters over them in place, so
// `pattern` afterwards holds the folder's real name.
std::string MakeTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brennix-cli-XXXXXX").string();
    return ::mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

std::string MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0644) == 0 ? std::string() : std::strerror(errno);
}

std::string GiveToNobody(const std::string& path) {
    const struct passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) return "there is no user 'nobody'";
    return ::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid) == 0 ? std::string()
                                                                      : std::strerror(errno);
}

std::string GiveLinkTo(const std::string& link, const char* user) {
    const struct passwd* who = ::getpwnam(user);
    if (who == nullptr) return std::string("there is no user '") + user + "'";
    return ::lchown(link.c_str(), who->pw_uid, who->pw_gid) == 0 ? std::string()
                                                                 : std::strerror(errno);
}

std::string GiveFolderTo(const std::string& folder, const char* user, unsigned mode) {
    const struct passwd* who = ::getpwnam(user);
    if (who == nullptr) return std::string("there is no user '") + user + "'";
    // Owner first, mode last: chown may clear set-id bits, and the given mode then stands.
    if (::chown(folder.c_str(), who->pw_uid, who->pw_gid) != 0) return std::strerror(errno);
    return ::chmod(folder.c_str(), static_cast<mode_t>(mode)) == 0 ? std::string()
                                                                   : std::strerror(errno);
}

SmallDisk::SmallDisk(const std::string& where, std::size_t bytes) : where_(where) {
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", where.c_str(), "tmpfs", 0, size.c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
}

SmallDisk::~SmallDisk() {
    // After a failed mount there is no disk of ours on this folder to take away.
    if (mounted_) ::umount(where_.c_str());
}

}  // namespace brennix::test
