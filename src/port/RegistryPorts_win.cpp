#include <windows.h>

#include "brennix/port/RegistryPorts.h"
#include "brennix/text/Wide.h"

namespace brennix {

std::vector<std::string> RegistryPortNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS) {
        return names;
    }
    DWORD count = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return names;
    }
    // Sizes in characters for the name (without its terminator), in bytes for the data.
    std::wstring name(maxName + 1, L'\0');
    std::wstring data(maxData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD index = 0; index < count; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
        DWORD type = 0;
        const LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataBytes);
        // A value added since the sizes were taken may not fit; it is left for the next listing.
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        // The stored string need not end in a terminator, or may carry one.
        int length = static_cast<int>(dataBytes / sizeof(wchar_t));
        while (length > 0 && data[static_cast<std::size_t>(length) - 1] == L'\0') --length;
        if (length > 0)
            names.push_back(Utf8FromWide({data.data(), static_cast<std::size_t>(length)}));
    }
    RegCloseKey(key);
    return names;
}

}  // namespace brennix
