#pragma once
// The update procedure: identify the device, unlock it with the access word,
// erase and program the image page by page, and return the line to 9600.
#include <functional>
#include <stdexcept>
#include <string>

#include "ComIo.h"
#include "Image.h"

namespace brennix {

// A failed step; the message is the one shown to the user.
class UpdateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace update_text {
inline constexpr const char* kNotFound = "Brennix not found!";
inline constexpr const char* kCpuId = "Error Reading CPU-ID";
inline constexpr const char* kErase = "Error erasing Flash";
inline constexpr const char* kWrite = "Error writing Flash";
}  // namespace update_text

namespace update_timing {
inline constexpr int kFirstByteWaitMs = 200;
inline constexpr int kAfterOpenMs = 100;
inline constexpr int kAfterPageMs = 25;
inline constexpr int kBeforeIdleBaudMs = 100;
inline constexpr int kBeforeCloseMs = 100;
}  // namespace update_timing

// Where the procedure meets its host (window or terminal). Every hook is optional.
class UpdateHooks {
public:
    virtual ~UpdateHooks() = default;
    virtual void ProgressMax(int /*max*/) {}
    // Once per page, before it is sent: the position counts the page as done.
    virtual void Progress(int /*position*/) {}
    // Once per page: the host handles its pending events here.
    virtual void PumpEvents() {}
    // After every exchange; may throw to stop the update there.
    virtual void AfterExchange() {}
    virtual void Sleep(int ms);
};

// Runs the procedure from opening the port at 4681728 to the close at 9600.
// Throws UpdateError or PortError; on failure the port is left as it was.
void RunUpdate(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks);

// RunUpdate, then the failure (if any) is handed to onFailure while the port is
// still open, and the port is closed on every path. True on success.
// An exception thrown by a hook other than the port's or the procedure's
// propagates after the port is closed.
bool RunUpdateAndClose(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks,
                       const std::function<void(const std::string&)>& onFailure);

}  // namespace brennix
