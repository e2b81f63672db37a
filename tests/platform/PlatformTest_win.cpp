#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <csignal>
#include <string>

#include "SystemError.h"
#include "Terminal.h"
#include "WindowClass.h"

namespace brennix {
namespace {

TEST(SystemErrorWin, TextsAreTheSystemsWordsAndMapBackToTheirCodes) {
    for (int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                     ERROR_DEVICE_NOT_CONNECTED}) {
        const std::string text = SystemErrorText(code);
        SCOPED_TRACE(code);
        ASSERT_FALSE(text.empty());
        // Line ends and the final period would break the two-line port messages.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_NE(text.rfind("Error ", 0), 0u) << "no system text for " << code;
        EXPECT_EQ(SystemCodeFromText(text), code) << text;
        EXPECT_EQ(SystemCodeFromText(text + "."), code) << "Qt's texts end in a period";
    }
    EXPECT_EQ(SystemCodeFromText("no system says this"), 0);
}

TEST(SystemErrorWin, OpenFailuresAreSortedByKind) {
    const struct {
        int code;
        PortFault fault;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, PortFault::kNotFound},   {ERROR_PATH_NOT_FOUND, PortFault::kNotFound},
        {ERROR_INVALID_NAME, PortFault::kNotFound},     {ERROR_ACCESS_DENIED, PortFault::kBusy},
        {ERROR_SHARING_VIOLATION, PortFault::kBusy},    {ERROR_GEN_FAILURE, PortFault::kOther},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenFaultOf(c.code), c.fault) << c.code;
    EXPECT_EQ(OpenFaultOf(BusySystemCode()), PortFault::kBusy);
}

TEST(SystemErrorWin, LastErrorIsTheCallsOwn) {
    ClearSystemError();
    EXPECT_EQ(LastSystemError(), 0);
    const HANDLE h = CreateFileW(L"C:\\no\\such\\folder\\brennix.img", GENERIC_READ, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    ASSERT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenFaultOf(LastSystemError()), PortFault::kNotFound) << LastSystemError();
    // COM names are no paths: every name stands for itself.
    EXPECT_EQ(PortSystemLocation("COM3"), "COM3");
    EXPECT_EQ(PortGroup("COM3"), "");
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
    const HWND window = CreateWindowW(L"BrennixTestBuilder", L"builder", WS_OVERLAPPED, 0, 0, 10, 10,
                                      nullptr, nullptr, wc.hInstance, nullptr);
    if (!window) GTEST_SKIP() << "no window station here (error " << GetLastError() << ")";
    EXPECT_TRUE(app::TopLevelWindowClassExists("BrennixTestBuilder"));
    EXPECT_TRUE(app::TopLevelWindowClassExists("brennixtestbuilder"));
    DestroyWindow(window);
    EXPECT_FALSE(app::TopLevelWindowClassExists("BrennixTestBuilder"));
}

}  // namespace
}  // namespace brennix
