// The icon and version information that the Windows executables carry,
// read back from this test program, which is built with the same resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Reads the version resource of the running executable into a buffer. Any failing step gives an
// empty vector, which the caller reports together with GetLastError.
std::vector<BYTE> OwnVersionInfo() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path too long for the buffer is cut and the return value equals MAX_PATH, so that counts
    // as failure too: a cut path would not name this program.
    if (length == 0 || length == MAX_PATH) return {};
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
    if (size == 0) return {};
    std::vector<BYTE> info(size);
    if (!GetFileVersionInfoW(path, 0, size, info.data())) return {};
    return info;
}

// Looks a string up in the block for language 0409 (US English) and code page 04B0 (Unicode). The
// value found points into `info`, so it is copied out; a missing string gives an empty one.
std::wstring StringValue(std::vector<BYTE>& info, const wchar_t* name) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &chars) || chars == 0) return {};
    return static_cast<const wchar_t*>(value);
}

// Widens char by char, which is right only for ASCII text.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

TEST(WindowsResources, VersionInformationIsTheProjectVersion) {
    auto info = OwnVersionInfo();
    ASSERT_FALSE(info.empty()) << "no version information (error " << GetLastError() << ")";

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
    ASSERT_GE(size, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // MAKELONG takes the low word first: version 2.5 gives 0x00020005, major above minor.
    const DWORD expectedMs = MAKELONG(BRENNIX_VERSION_MINOR, BRENNIX_VERSION_MAJOR);
    EXPECT_EQ(fixed->dwFileVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwProductVersionMS, expectedMs);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    const std::wstring version = Wide(BRENNIX_VERSION_TEXT);
    const std::wstring name = Wide(BRENNIX_RESOURCE_TARGET);
    const struct {
        const wchar_t* key;
        std::wstring expected;
    } strings[] = {
        {L"FileVersion", version},
        {L"ProductVersion", version},
        {L"ProductName", L"Brennix Update"},
        {L"InternalName", name},
        {L"OriginalFilename", name + L".exe"},
    };
    for (const auto& s : strings) {
        EXPECT_EQ(StringValue(info, s.key), s.expected)
            << std::string(s.key, s.key + wcslen(s.key));
    }
}

// The icon group lists every size made from the SVG (a given .ico has its own
// sizes); Explorer shows the first group.
TEST(WindowsResources, IconGroupHoldsEverySize) {
    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC found =
        FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_NE(found, nullptr) << "no icon group 1";
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(self, found)));
    ASSERT_NE(group, nullptr);
    ASSERT_GE(SizeofResource(self, found), 6u);

    // GRPICONDIR: reserved, type (1 = icon), count; then 14-byte entries whose
    // first byte is the width (0 for 256).
    const auto word = [&](std::size_t at) { return group[at] | (group[at + 1] << 8); };
    EXPECT_EQ(word(2), 1);
    const int count = word(4);
    // An exact size keeps the reads below inside the resource: 3 images need 6 + 14 * 3 = 48
    // bytes.
    ASSERT_EQ(SizeofResource(self, found), 6u + 14u * static_cast<unsigned>(count));
    std::set<int> widths;
    for (int k = 0; k < count; ++k) {
        const int width = group[6 + 14 * k];
        widths.insert(width == 0 ? 256 : width);
    }
    // When the macro expands to nothing the set is empty and the widths are not compared; the
    // group must still hold an image.
    const std::set<int> made{BRENNIX_ICON_SIZES};
    if (!made.empty()) {
        EXPECT_EQ(widths, made);
    }
    EXPECT_GT(count, 0);

    // LoadImageW scales the nearest image when none is 32 wide, so this shows that the icon loads,
    // not that this size exists. Loaded without LR_SHARED, it must be destroyed here.
    const HICON icon = static_cast<HICON>(
        LoadImageW(self, MAKEINTRESOURCEW(1), IMAGE_ICON, 32, 32, LR_DEFAULTCOLOR));
    ASSERT_NE(icon, nullptr);
    DestroyIcon(icon);
}

}  // namespace
