/*
 * Keeps the messages in one table that Text() indexes with the key's own number, so the rows must
 * stand in the order of the enum. The texts are templates: {1}, {2} and {3} are places for values,
 * which the caller puts in afterwards, as PortFactsText does with Fill.
 */
#pragma once
// Every text our ports tell a person about a failure: what to do about it.
#include "brennix/text/Catalogue.h"

namespace brennix {

// A new key needs its row at the same position in kPortTexts, and must come before kCount, which
// has no row.
enum class PortText {
    // Its text ends in a space, so that another sentence can follow it directly.
    kNoneChosen,
    kNoPorts,
    kPortsHere,
    kBusy,
    kBusyBy,
    kAskAdmin,
    kJoinGroup,
    kInGroupYetDenied,
    kNotSerial,
    kGone,
    kFileLimit,
    // Words for the {1} of kFileLimit: 256 gives "256 files", and so "may have 256 files open at
    // once". kNoMoreFiles fits the same place without a number.
    kFiles,
    kNoMoreFiles,
    kWriteTimedOut,
    kSpeedRefused,
    kSystemCode,
    kSpeedFellBack,
    // The speed asked for is {3} here but {2} in kSpeedFellBack, as the percentage comes between:
    // 111744 set for 115200 takes the values 111744, 3, 115200.
    kSpeedOff,
    kLatencyAdvice,
    // What the system knows of a port, in the port list and the window's tooltip.
    kSerialNumber,
    kLatencyTimer,
    kCount
};

inline constexpr TextRow<PortText> kPortTexts[] = {
    {PortText::kNoneChosen, "No port was chosen. "},
    {PortText::kNoPorts, "This system lists no serial ports."},
    {PortText::kPortsHere, "Serial ports on this system: {1}."},
    {PortText::kBusy, "The port is in use by another program."},
    {PortText::kBusyBy, "The port is in use by another program ({1})."},
    {PortText::kAskAdmin, "Ask the administrator for access to the port."},
    {PortText::kJoinGroup,
     "The port belongs to the group '{1}': join it with 'sudo usermod -aG {1} $USER', then log "
     "out and in again."},
    {PortText::kInGroupYetDenied,
     "This program is in the group '{1}' already, yet the port refused it: an adapter plugged "
     "in a moment ago may not have its permissions yet (try again shortly), or a sandbox or "
     "security module keeps the port from it."},
    {PortText::kNotSerial, "'{1}' is not a serial port."},
    {PortText::kGone, "The port was closed from the other end (device unplugged or reset)."},
    {PortText::kFileLimit,
     "This program may have {1} open at once (ulimit -n): raise that limit or update fewer "
     "devices at once."},
    {PortText::kFiles, "{1} files"},
    {PortText::kNoMoreFiles, "no more files"},
    {PortText::kWriteTimedOut, "The port did not take the frame within {1} ms."},
    {PortText::kSpeedRefused, "The driver does not take {1} baud."},
    // The system's words where it has none for a code.
    {PortText::kSystemCode, "Error {1}"},
    {PortText::kSpeedFellBack,
     "The driver set {1} baud where {2} was asked for: this adapter cannot run the device's "
     "speed."},
    {PortText::kSpeedOff,
     "The line runs at {1} baud, {2} % off the {3} asked for; the update may fail."},
    {PortText::kLatencyAdvice,
     "{1} is a USB adapter whose latency timer is {2} ms: it holds each reply back, which may add "
     "about {3} s to this update. Set it to 1 ms: Device Manager > Ports (COM & LPT) > the port > "
     "Properties > Port Settings > Advanced > Latency Timer."},
    {PortText::kSerialNumber, "serial {1}"},
    {PortText::kLatencyTimer, "latency timer {1} ms"},
};
// Without this check a misplaced row would still compile, and Text() would return another key's
// message.
static_assert(RowsInOrder(kPortTexts), "one row per PortText, in its order");

// There is no range check, so kCount must not be passed.
constexpr const char* Text(PortText key) { return kPortTexts[static_cast<int>(key)].text; }

}  // namespace brennix
