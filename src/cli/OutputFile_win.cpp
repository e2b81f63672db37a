#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "InputRefusal.h"
#include "brennix/cli/CliTexts.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/text/Wide.h"

namespace brennix {

// Windows has no owners to compare in the POSIX sense and links that need
// rights to make; what remains is that only a regular file is written.
OutputFile OpenOutputFile(const std::string& path, OutputMode mode,
                          const std::vector<std::string>& inputs) {
    if (path.empty()) return {-1, Text(CliText::kNoFileName)};
    const DWORD attributes = GetFileAttributesW(WideFromUtf8(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return {-1, Fill(Text(CliText::kSymbolicLink), {path})};
    }
    const int flags = _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT |
                      (mode == OutputMode::kAppend ? _O_APPEND : 0);
    int fd = -1;
    if (_wsopen_s(&fd, WideFromUtf8(path).c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
        const int code = errno;
        return {-1, Fill(Text(CliText::kCannotOpen), {path, std::strerror(code)}), code};
    }
    struct _stat64 info {};
    if (_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        return {-1, Fill(Text(CliText::kNotRegular), {path})};
    }
    for (const std::string& input : inputs) {
        if (IsSameFile(fd, input)) {
            _close(fd);
            return {-1, InputRefusal(path, input)};
        }
    }
    if (mode == OutputMode::kReplace && _chsize_s(fd, 0) != 0) {
        _close(fd);
        return {-1, Fill(Text(CliText::kCannotEmpty), {path, std::strerror(errno)})};
    }
    return {fd, {}};
}

std::string MakeFolders(const std::string& folder) {
    if (folder.empty()) return Text(CliText::kNoFileName);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(WideFromUtf8(folder)), error);
    if (!error) return {};
    return Fill(Text(CliText::kCannotMake), {folder, error.message()});
}

void CloseOutputFile(int fd) {
    if (fd >= 0) _close(fd);
}

bool IsSameFile(int fd, const std::string& path) {
    const HANDLE a = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    const HANDLE b = CreateFileW(WideFromUtf8(path).c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (a == INVALID_HANDLE_VALUE || b == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION ia{};
    BY_HANDLE_FILE_INFORMATION ib{};
    const bool known = GetFileInformationByHandle(a, &ia) && GetFileInformationByHandle(b, &ib);
    CloseHandle(b);
    return known && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::optional<std::string> AppendWhole(int fd, std::string_view bytes) {
    // One byte far past any end stands for the whole file: a lock on it keeps
    // other appenders of ours waiting without blocking anyone's reads.
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    const bool locked = handle != INVALID_HANDLE_VALUE &&
                        LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    struct Held {
        HANDLE handle;
        OVERLAPPED at;
        bool locked;
        ~Held() {
            if (locked) UnlockFileEx(handle, 0, 1, 0, &at);
        }
    } held{handle, at, locked};
    const __int64 before = _lseeki64(fd, 0, SEEK_END);
    const int written = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
    if (written == static_cast<int>(bytes.size())) return std::nullopt;
    const int code = written < 0 ? errno : ENOSPC;
    if (before >= 0) _chsize_s(fd, before);
    return std::string(std::strerror(code));
}

std::optional<std::string> ReplaceWhole(const std::string& path, std::string_view bytes,
                                        const std::vector<std::string>& inputs) {
    if (path.empty()) return Text(CliText::kNoFileName);
    const std::wstring wide = WideFromUtf8(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return Fill(Text(CliText::kSymbolicLink), {path});
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Fill(Text(CliText::kNotRegular), {path});
    }
    // An input in its place is refused, under whatever name it was given.
    if (int there = -1;
        _wsopen_s(&there, wide.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0) == 0) {
        const auto input = std::find_if(inputs.begin(), inputs.end(),
                                        [&](const std::string& i) { return IsSameFile(there, i); });
        _close(there);
        if (input != inputs.end()) {
            return InputRefusal(path, *input);
        }
    }
    const std::size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string beside =
        folder + "." + name + "." + std::to_string(GetCurrentProcessId()) + ".tmp";
    const std::wstring wideBeside = WideFromUtf8(beside);
    _wunlink(wideBeside.c_str());
    int fd = -1;
    if (_wsopen_s(&fd, wideBeside.c_str(),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                  _S_IREAD | _S_IWRITE) != 0) {
        return std::string(std::strerror(errno));
    }
    std::optional<std::string> failure = AppendWhole(fd, bytes);
    if (!failure && _commit(fd) != 0) failure = std::strerror(errno);
    if (_close(fd) != 0 && !failure) failure = std::strerror(errno);
    if (!failure && !MoveFileExW(wideBeside.c_str(), wide.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = std::system_category().message(static_cast<int>(GetLastError()));
    }
    if (failure) _wunlink(wideBeside.c_str());
    return failure;
}

}  // namespace brennix
