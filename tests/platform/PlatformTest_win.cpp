#include <gtest/gtest.h>
// windows.h first: setupapi.h needs its types.
// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CommTimeouts.h"
#include "LatencyTimer.h"
#include "RegistryPorts.h"
#include "SystemError.h"
#include "brennix/app/WindowClass.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/link/Timing.h"
#include "brennix/port/Adapter.h"
#include "brennix/port/PortList.h"
#include "brennix/port/SystemPort.h"

namespace brennix {
namespace {

TEST(SystemErrorWin, TextsAreTheSystemsWordsOnOneLine) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                     ERROR_DEVICE_NOT_CONNECTED}) {
        const std::string text = SystemErrorText(code);
        SCOPED_TRACE(code);
        ASSERT_FALSE(text.empty());
        // Line ends and the final period would break the two-line port messages.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text.rfind("Error ", 0), 0u) << "no system text for " << code;
    }
}

// An adapter pulled out during an update: each code its drivers answer a
// read, write or purge with says that the device went away; others do not.
TEST(SystemErrorWin, CodesOfAPulledAdapterMeanTheDeviceWentAway) {
    const struct {
        int code;
        bool gone;
    } kCodes[] = {
        {ERROR_DEVICE_REMOVED, true},    {ERROR_BAD_COMMAND, true},
        {ERROR_GEN_FAILURE, true},       {ERROR_SEM_TIMEOUT, true},
        {ERROR_OPERATION_ABORTED, true}, {ERROR_DEVICE_NOT_CONNECTED, true},
        {ERROR_ACCESS_DENIED, true},     {ERROR_INVALID_PARAMETER, false},
        {ERROR_INVALID_HANDLE, false},   {ERROR_NOT_READY, true},
        {ERROR_INVALID_FUNCTION, false}, {ERROR_SUCCESS, false},
    };
    for (const auto& c : kCodes) EXPECT_EQ(IoCodeMeansGone(c.code), c.gone) << c.code;
}

TEST(SystemErrorWin, OpenFailuresAreSortedByKind) {
    const struct {
        int code;
        PortFault fault;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, PortFault::kNotFound}, {ERROR_PATH_NOT_FOUND, PortFault::kNotFound},
        {ERROR_INVALID_NAME, PortFault::kNotFound},   {ERROR_ACCESS_DENIED, PortFault::kBusy},
        {ERROR_SHARING_VIOLATION, PortFault::kBusy},  {ERROR_GEN_FAILURE, PortFault::kOther},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenFaultOf(c.code), c.fault) << c.code;
}

// The code in the message is the one GetLastError gave right after the call
// that failed, and the words are Windows' own for it.
TEST(SystemPortWin, AMissingPortSaysTheCodeOfTheFailedOpen) {
    SystemPort port([] { return std::vector<std::string>{"COM3", "COM10", "COM2"}; });
    const PortStatus failed = port.Open("COM97", 4681728);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->FirstLine(), "Unable to open com port (Error: 2)");
    EXPECT_EQ(failed->systemWords, SystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(failed->fault, PortFault::kNotFound);
    EXPECT_EQ(failed->advice, "Serial ports on this system: COM2, COM3, COM10.");
    EXPECT_FALSE(port.IsOpen());
    // Calls on a port that is not open fail without a system code.
    EXPECT_EQ(port.Purge()->FirstLine(), "Port Not Open");
    EXPECT_EQ(port.ReadByte(10).failure->FirstLine(), "Port Not Open");

    // COM names are no paths: every way of writing one names the same port.
    EXPECT_EQ(PortIdentity("com3"), PortIdentity("\\\\.\\COM3"));
    EXPECT_EQ(PortSystemLocation("COM3"), "COM3");
    EXPECT_EQ(PortGroup("COM3"), "");
}

// What the port hands the driver: reads that return at once or after their
// time, and writes of 100 ms a byte plus 1000 ms, the POSIX port's budget.
TEST(SystemPortWin, TimeoutsGiveAWriteAHundredMillisecondsAByteAndASecond) {
    for (DWORD readMs : {0u, 200u}) {
        SCOPED_TRACE(readMs);
        const COMMTIMEOUTS t = CommTimeoutsFor(readMs);
        EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, readMs == 0 ? 0u : MAXDWORD);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, readMs);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 100u);
        EXPECT_EQ(t.WriteTotalTimeoutConstant, 1000u);
        // A page write's frame, as Windows reckons it and as the POSIX port does.
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier * 269 + t.WriteTotalTimeoutConstant, 27900u);
    }
    EXPECT_EQ(timing::WriteBudget(269), std::chrono::milliseconds(27900));
}

// Values written under the system's port key for one test, and taken away
// again (with the key, when the test made it) whatever the test's outcome.
class SerialCommValues {
public:
    SerialCommValues() {
        DWORD disposition = 0;
        status_ =
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                            REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, &disposition);
        created_ = disposition == REG_CREATED_NEW_KEY;
    }
    ~SerialCommValues() {
        if (status_ != ERROR_SUCCESS) return;
        for (const auto& name : names_) RegDeleteValueW(key_, name.c_str());
        RegCloseKey(key_);
        if (created_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
    }
    SerialCommValues(const SerialCommValues&) = delete;
    SerialCommValues& operator=(const SerialCommValues&) = delete;

    LONG Status() const { return status_; }
    LONG Set(const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
        names_.push_back(name);
        return RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), bytes);
    }
    LONG SetText(const std::wstring& name, const std::wstring& text, bool terminated = true) {
        const auto chars = text.size() + (terminated ? 1 : 0);
        return Set(name, REG_SZ, text.c_str(), static_cast<DWORD>(chars * sizeof(wchar_t)));
    }

private:
    HKEY key_ = nullptr;
    LONG status_ = ERROR_INVALID_HANDLE;
    bool created_ = false;
    std::vector<std::wstring> names_;
};

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(RegistryPortsWin, ListsTheDataOfTheStringValuesUnderSerialComm) {
    const std::wstring longName = L"COM" + std::wstring(250, L'9');
    const struct {
        const wchar_t* value;
        std::wstring data;
        bool terminated;
        std::string expected;
    } cases[] = {
        {L"\\Device\\BrennixTest0", L"COM97", true, "COM97"},
        // Stored without its terminator, as some drivers do.
        {L"\\Device\\BrennixTest1", L"COM98", false, "COM98"},
        // Longer than any value before it: the buffers follow the key's sizes.
        {L"\\Device\\BrennixTest2", longName, true, "COM" + std::string(250, '9')},
        {L"\\Device\\BrennixTest3", L"Port\u00dc1", true,
         "Port\xc3\x9c"
         "1"},
    };

    const auto before = RegistryPortNames();
    {
        SerialCommValues values;
        ASSERT_EQ(values.Status(), ERROR_SUCCESS) << "cannot write the port key here";
        for (const auto& c : cases)
            ASSERT_EQ(values.SetText(c.value, c.data, c.terminated), ERROR_SUCCESS);
        const DWORD number = 99;
        ASSERT_EQ(values.Set(L"\\Device\\BrennixTestNumber", REG_DWORD, &number, sizeof number),
                  ERROR_SUCCESS);

        const auto names = RegistryPortNames();
        for (const auto& c : cases) EXPECT_TRUE(Contains(names, c.expected)) << c.expected;
        // Only the string values are ports; the number is not one.
        EXPECT_EQ(names.size(), before.size() + std::size(cases));
    }
    EXPECT_EQ(RegistryPortNames(), before) << "the test's values were not taken away";
}

// What the reading of the values gives where a value answers other than with
// its data: passed over, the end of the list, or a failure that stops the
// reading part-way with the names read before it (at the first value, a key
// that cannot be read at all).
TEST(RegistryPortsWin, AReadingThatStopsPartWayKeepsWhatItRead) {
    struct Value {
        LONG result;
        DWORD type;
        const wchar_t* data;
    };
    const struct {
        const char* name;
        std::vector<Value> values;
        std::vector<std::string> names;
        ListRead read;
    } cases[] = {
        {"whole",
         {{ERROR_SUCCESS, REG_SZ, L"COM1"}, {ERROR_SUCCESS, REG_SZ, L"COM3"}},
         {"COM1", "COM3"},
         ListRead::kWhole},
        {"too long and no string passed over",
         {{ERROR_MORE_DATA, REG_SZ, L""},
          {ERROR_SUCCESS, REG_DWORD, L"x"},
          {ERROR_SUCCESS, REG_SZ, L"COM3"}},
         {"COM3"},
         ListRead::kWhole},
        {"fewer than counted",
         {{ERROR_SUCCESS, REG_SZ, L"COM1"}, {ERROR_NO_MORE_ITEMS, REG_NONE, L""}},
         {"COM1"},
         ListRead::kWhole},
        {"failed part-way",
         {{ERROR_SUCCESS, REG_SZ, L"COM1"},
          {ERROR_SUCCESS, REG_SZ, L"COM2"},
          {ERROR_ACCESS_DENIED, REG_NONE, L""},
          {ERROR_SUCCESS, REG_SZ, L"COM9"}},
         {"COM1", "COM2"},
         ListRead::kPartWay},
        {"failed at the first value", {{ERROR_ACCESS_DENIED, REG_NONE, L""}}, {}, ListRead::kNone},
        {"failed after values that are no ports",
         {{ERROR_SUCCESS, REG_DWORD, L"x"}, {ERROR_INVALID_HANDLE, REG_NONE, L""}},
         {},
         ListRead::kPartWay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistryNames got = CollectPortNames(
            static_cast<DWORD>(c.values.size()), [&](DWORD index, DWORD& type, std::wstring& data) {
                const Value& v = c.values.at(index);
                type = v.type;
                data = v.data;
                return v.result;
            });
        EXPECT_EQ(got.names, c.names);
        EXPECT_EQ(got.read, c.read);
    }
}

// A key that may not be read says so; its names are not taken for none.
// (Windows refuses the key's facts to such a handle, Wine its values.)
TEST(RegistryPortsWin, AKeyThatCannotBeReadIsNotAnEmptyList) {
    HKEY made = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\BrennixTestPorts", 0, nullptr,
                              REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &made, nullptr),
              ERROR_SUCCESS);
    const std::wstring data = L"COM42";
    ASSERT_EQ(RegSetValueExW(made, L"\\Device\\BrennixTest", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(data.c_str()),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    const RegistryNames readable = ReadPortNames(made);
    EXPECT_EQ(readable.names, std::vector<std::string>{"COM42"});
    EXPECT_EQ(readable.read, ListRead::kWhole);

    HKEY writeOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\BrennixTestPorts", 0, KEY_SET_VALUE,
                            &writeOnly),
              ERROR_SUCCESS);
    const RegistryNames refused = ReadPortNames(writeOnly);
    RegCloseKey(writeOnly);
    EXPECT_TRUE(refused.names.empty());
    EXPECT_EQ(refused.read, ListRead::kNone);

    RegCloseKey(made);
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\BrennixTestPorts");
}

// A device of the Ports class, as a USB adapter's driver makes one, registered
// for one test and removed again whatever the test's outcome.
class PortsClassDevice {
public:
    explicit PortsClassDevice(const wchar_t* instanceId) {
        set_ = SetupDiCreateDeviceInfoList(&kPortsClass, nullptr);
        if (set_ == INVALID_HANDLE_VALUE) return;
        data_.cbSize = sizeof data_;
        made_ =
            SetupDiCreateDeviceInfoW(set_, instanceId, &kPortsClass, nullptr, nullptr, 0, &data_) &&
            SetupDiRegisterDeviceInfo(set_, &data_, 0, nullptr, nullptr, nullptr);
        if (!made_) error_ = GetLastError();
    }
    ~PortsClassDevice() {
        if (made_) SetupDiRemoveDevice(set_, &data_);
        if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
    }
    PortsClassDevice(const PortsClassDevice&) = delete;
    PortsClassDevice& operator=(const PortsClassDevice&) = delete;

    bool Made() const { return made_; }
    DWORD Error() const { return error_; }
    // `text` may hold several strings, each ended by a '\0' (a list, as the hardware ids).
    bool Set(DWORD property, const std::wstring& text) {
        const std::wstring data = text + L'\0';
        return SetupDiSetDeviceRegistryPropertyW(set_, &data_, property,
                                                 reinterpret_cast<const BYTE*>(data.c_str()),
                                                 static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    // The COM name, where the driver keeps it: the device's own key.
    bool SetPortName(const std::wstring& name) {
        const HKEY key =
            SetupDiCreateDevRegKeyW(set_, &data_, DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
        if (key == INVALID_HANDLE_VALUE) return false;
        const LONG result =
            RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    // GUID_DEVCLASS_PORTS.
    static constexpr GUID kPortsClass = {
        0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

private:
    HDEVINFO set_ = INVALID_HANDLE_VALUE;
    SP_DEVINFO_DATA data_{};
    bool made_ = false;
    DWORD error_ = 0;
};

const PortFacts* Find(const std::vector<PortFacts>& ports, const std::string& name) {
    const auto at = std::find_if(ports.begin(), ports.end(),
                                 [&](const PortFacts& p) { return p.name == name; });
    return at == ports.end() ? nullptr : &*at;
}

// The registry's names stay the list; what the device manager knows of a port
// is found by the name in its driver's key, in any case.
TEST(PortListWin, APortCarriesWhatTheDeviceManagerKnowsOfIt) {
    SerialCommValues values;
    ASSERT_EQ(values.Status(), ERROR_SUCCESS) << "cannot write the port key here";
    ASSERT_EQ(values.SetText(L"\\Device\\BrennixTestAdapter", L"COM96"), ERROR_SUCCESS);
    ASSERT_EQ(values.SetText(L"\\Device\\BrennixTestPlain", L"COM95"), ERROR_SUCCESS);
    {
        PortsClassDevice adapter(L"FTDIBUS\\VID_0403+PID_6015+BRX7TESTA\\0000");
        ASSERT_TRUE(adapter.Made())
            << "cannot register a device here (error " << adapter.Error() << ")";
        ASSERT_TRUE(adapter.Set(SPDRP_FRIENDLYNAME, L"USB Serial Port (COM96)"));
        ASSERT_TRUE(adapter.Set(SPDRP_MFG, L"FTDI"));
        ASSERT_TRUE(
            adapter.Set(SPDRP_HARDWAREID, std::wstring(L"FTDIBUS\\COMPORT&VID_0403&PID_6015") +
                                              L'\0' + L"FTDIBUS\\COMPORT&VID_0403"));
        ASSERT_TRUE(adapter.SetPortName(L"com96"));

        const auto ports = SystemPorts();
        const PortFacts* port = Find(ports, "COM96");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->description, "USB Serial Port");
        EXPECT_EQ(port->manufacturer, "FTDI");
        EXPECT_EQ(port->serialNumber, "BRX7TEST");
        EXPECT_EQ(port->vid, 0x0403);
        EXPECT_EQ(port->pid, 0x6015);
        EXPECT_EQ(port->location, "COM96");

        const PortFacts* plain = Find(ports, "COM95");
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(plain->description, "");
        EXPECT_EQ(plain->manufacturer, "");
        EXPECT_EQ(plain->serialNumber, "");
        EXPECT_EQ(plain->vid, std::nullopt);
        EXPECT_EQ(plain->pid, std::nullopt);
        // The registry's names alone are the ports: the device adds none of its own.
        EXPECT_EQ(ports.size(), RegistryPortNames().size());
    }
    const auto ports = SystemPorts();
    const PortFacts* removed = Find(ports, "COM96");
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->description, "") << "a removed device is still taken for the port";
}

// A file replaced whole: MoveFileEx over the old one, nothing left beside it,
// and a folder in its place refused.
TEST(OutputFileWin, ReplaceWholePutsTheNewFileInPlace) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("brennix-replace-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directories(dir));
    const std::string path = (dir / "station.prom").string();
    const auto read = [&] {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(ReplaceWhole(path, "first\n"), std::nullopt);
    ASSERT_EQ(ReplaceWhole(path, "second\n"), std::nullopt);
    EXPECT_EQ(read(), "second\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1)
        << "nothing left beside it";
    EXPECT_EQ(ReplaceWhole(path, "x", {path}),
              "'" + path + "' is the input file; give another file");
    EXPECT_EQ(read(), "second\n");
    const std::string folder = (dir / "folder").string();
    fs::create_directory(folder);
    EXPECT_EQ(ReplaceWhole(folder, "x"),
              "'" + folder + "' is not a regular file; give a file or a new name");
    fs::remove_all(dir);
}

TEST(TerminalWin, StopSignalsAreCaughtEveryTime) {
    std::atomic<int> received{0};
    CatchStopSignals(received);
    // The C runtime resets a handler when it runs: the second signal of a
    // kind must still be caught, or it would end the program mid-update.
    for (int number : {SIGINT, SIGINT, SIGTERM, SIGBREAK, SIGINT}) {
        received = 0;
        ASSERT_EQ(std::raise(number), 0);
        EXPECT_EQ(received.load(), number);
    }
}

TEST(WindowClassWin, FindsATopLevelWindowByItsClassIgnoringCase) {
    EXPECT_FALSE(app::TopLevelWindowClassExists(""));
    EXPECT_FALSE(app::TopLevelWindowClassExists("BrennixNoSuchWindowClass"));

    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"BrennixTestBuilder";
    ASSERT_NE(RegisterClassW(&wc), 0);
    const HWND window = CreateWindowW(L"BrennixTestBuilder", L"builder", WS_OVERLAPPED, 0, 0, 10,
                                      10, nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) GTEST_SKIP() << "no window station here (error " << GetLastError() << ")";
    EXPECT_TRUE(app::TopLevelWindowClassExists("BrennixTestBuilder"));
    EXPECT_TRUE(app::TopLevelWindowClassExists("brennixtestbuilder"));
    DestroyWindow(window);
    EXPECT_FALSE(app::TopLevelWindowClassExists("BrennixTestBuilder"));
}

// An FTDI adapter's latency timer, where its driver keeps it: found by the
// port's name in any case, nothing for another port or without the key.
TEST(AdapterWin, TheLatencyTimerIsReadFromTheFtdiDriversKey) {
    const wchar_t* kInstance =
        L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+BRENNIXTEST\\0000";
    const std::wstring parameters = std::wstring(kInstance) + L"\\Device Parameters";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << "cannot write the driver's key here";
    const wchar_t port[] = L"COM5";
    const DWORD timer = 16;
    RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port);
    RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timer),
                   sizeof timer);
    RegCloseKey(key);

    EXPECT_EQ(adapter::LatencyTimerMs("COM5"), 16);
    EXPECT_EQ(adapter::LatencyTimerMs("com5"), 16);
    EXPECT_EQ(adapter::LatencyTimerMs("\\\\.\\COM5"), 16);
    EXPECT_EQ(adapter::LatencyTimerMs("COM6"), std::nullopt);
    // Windows cannot lower it for us: what it costs a 1024-page image, and how to change it.
    const std::string advice = adapter::LatencyAdvice("COM5", 1024);
    EXPECT_EQ(advice.rfind("COM5 is a USB adapter whose latency timer is 16 ms", 0), 0u) << advice;
    EXPECT_NE(advice.find("about 8.2 s"), std::string::npos) << advice;
    EXPECT_NE(advice.find("Latency Timer"), std::string::npos) << advice;
    EXPECT_EQ(adapter::LatencyAdvice("COM6", 1024), "");
    const DWORD fast = 1;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&fast),
                   sizeof fast);
    RegCloseKey(key);
    EXPECT_EQ(adapter::LatencyAdvice("COM5", 1024), "") << "1 ms costs nothing worth saying";

    RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                   L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+BRENNIXTEST");
    EXPECT_EQ(adapter::LatencyTimerMs("COM5"), std::nullopt) << "the test's key was not taken away";
}

}  // namespace
}  // namespace brennix
