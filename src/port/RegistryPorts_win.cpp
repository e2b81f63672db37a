#include <windows.h>

#include "RegistryPorts.h"
#include "brennix/text/Wide.h"

namespace brennix {

RegistryNames CollectPortNames(DWORD count, const ReadValue& read) {
    RegistryNames out;
    for (DWORD index = 0; index < count; ++index) {
        DWORD type = 0;
        std::wstring data;
        const LONG result = read(index, type, data);
        // Values taken away since they were counted: the list is what is left.
        if (result == ERROR_NO_MORE_ITEMS) break;
        // A value added since the sizes were taken may not fit; it is left for the next listing.
        if (result == ERROR_MORE_DATA) continue;
        if (result != ERROR_SUCCESS) {
            // Not even the first value: the key could not be read at all.
            out.read = index == 0 ? ListRead::kNone : ListRead::kPartWay;
            break;
        }
        if (type == REG_SZ && !data.empty()) out.names.push_back(Utf8FromWide(data));
    }
    return out;
}

RegistryNames ReadPortNames(HKEY key) {
    DWORD count = 0, maxName = 0, maxData = 0;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                         &maxName, &maxData, nullptr, nullptr) != ERROR_SUCCESS) {
        return {{}, ListRead::kNone};
    }
    // Sizes in characters for the name (without its terminator), in bytes for the data.
    std::wstring name(maxName + 1, L'\0');
    std::wstring buffer(maxData / sizeof(wchar_t) + 1, L'\0');
    return CollectPortNames(count, [&](DWORD index, DWORD& type, std::wstring& data) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataBytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LONG result = RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(buffer.data()), &dataBytes);
        if (result != ERROR_SUCCESS) return result;
        // The stored string need not end in a terminator, or may carry one.
        std::size_t length = dataBytes / sizeof(wchar_t);
        while (length > 0 && buffer[length - 1] == L'\0') --length;
        data.assign(buffer.data(), length);
        return result;
    });
}

RegistryNames ReadRegistryPortNames() {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                                      KEY_QUERY_VALUE, &key);
    if (opened == ERROR_FILE_NOT_FOUND) return {};
    if (opened != ERROR_SUCCESS) return {{}, ListRead::kNone};
    RegistryNames names = ReadPortNames(key);
    RegCloseKey(key);
    return names;
}

std::vector<std::string> RegistryPortNames() { return ReadRegistryPortNames().names; }

}  // namespace brennix
