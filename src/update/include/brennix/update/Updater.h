#pragma once
// The update procedure: identify the device, unlock it with the access word,
// erase and program the image page by page, and return the line to 9600.
// Whatever the device, the link or the port does, it ends in an UpdateOutcome.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "brennix/link/ComIo.h"
#include "brennix/update/Image.h"
#include "brennix/update/UpdateTexts.h"

namespace brennix {

// Where the procedure meets its host (window or terminal). Every hook is optional.
class UpdateHooks {
public:
    virtual ~UpdateHooks() = default;
    virtual void ProgressMax(int /*max*/) {}
    // Once per page, before it is sent: the position counts the page as done.
    virtual void Progress(int /*position*/) {}
    // Once per page: the host handles its pending events here.
    virtual void PumpEvents() {}
    // Once per page, after the device acknowledged it: `position` bytes are written.
    virtual void PageWritten(int /*position*/) {}
    // After every exchange. What a hook throws ends the update there (the port
    // is closed) and reaches the host unchanged.
    virtual void AfterExchange() {}
    // The host wants the update to end: asked after every exchange and while
    // waiting for a reply; the update then ends cancelled, a reply under way
    // given a short grace to arrive first. The return to 9600 at the end, once
    // under way, is not cut short.
    virtual bool StopRequested() { return false; }
    // The device's CPU identifier, read before anything is erased: false
    // refuses this device (another unit than the host expects), and the
    // update ends there with `refusedCpuId` set.
    virtual bool AcceptDevice(const std::array<std::uint8_t, 4>& /*cpuId*/) { return true; }
    // The host knows that this device holds this image already (a station
    // that wrote it before it was started again): nothing is erased or
    // written, and the update ends as a whole one does, with `alreadyHeld`.
    virtual bool HoldsThisImage(const std::array<std::uint8_t, 4>& /*cpuId*/) { return false; }
    // A pause the device needs; the default ends it at its deadline.
    virtual void Sleep(int ms);
};

// The steps of an update, in order.
enum class UpdateStep { kOpen, kIdentify, kCpuId, kErase, kWrite, kFinish };

// What an update did, as data: where it ended and why, how far it got.
struct UpdateOutcome {
    bool ok = false;
    bool cancelled = false;    // the host asked it to stop
    bool alreadyHeld = false;  // the device held the image already: nothing was written
    // An erase or page write whose reply a stop cut short: the device may or
    // may not have carried it out. `page` counts from 1.
    struct Unconfirmed {
        UpdateStep step;
        std::uint32_t page;
    };
    std::optional<Unconfirmed> unconfirmed;
    bool allPagesAcknowledged = false;  // in this attempt
    // The identifier of a device the host refused (AcceptDevice); cpuId then stays empty.
    std::optional<std::array<std::uint8_t, 4>> refusedCpuId;
    UpdateStep step = UpdateStep::kOpen;   // the step under way when it ended
    std::optional<int> status;             // device status or link result of the failing exchange
    std::optional<int> systemError;        // the system's code of a port failure
    std::optional<std::uint32_t> address;  // flash address of the failing erase or write
    std::uint32_t pagesAcknowledged = 0;
    std::uint32_t pages = 0;                           // pages the image has
    std::optional<std::array<std::uint8_t, 4>> cpuId;  // reply payload bytes 6..9
    std::optional<PortFailure> port;                   // a failure of the port itself
    std::vector<std::string> notes;  // what the port said that did not stop the update
};

// The text the user reads for a failed outcome, lines joined by CR LF:
// exactly what the window's box shows. Empty for a success.
std::string OutcomeMessage(const UpdateOutcome& outcome);

// What to do about a failed outcome, one line, or empty where its message
// already says it (a cancel, another unit, most port failures).
std::string WhatToDo(const UpdateOutcome& outcome);

// Runs the procedure from opening the port at 4681728 to the close at 9600.
// On failure the port is left open as it was, for the host to report first.
UpdateOutcome RunUpdate(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks);

// RunUpdate, then a failed outcome (not a cancelled one) is handed to
// onFailure while the port is still open, and the port is closed on every path.
UpdateOutcome UpdateAndClose(TComIo& io, const FirmwareImage& image, UpdateHooks& hooks,
                             const std::function<void(const UpdateOutcome&)>& onFailure);

}  // namespace brennix
