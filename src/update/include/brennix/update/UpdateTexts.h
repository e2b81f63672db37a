#pragma once
// Every text of the update and of the image that a person reads.
#include "brennix/text/Catalogue.h"

namespace brennix {

enum class UpdateText {
    // The step that failed; the result's text follows on the next line but for identify.
    kNotFound,
    kCpuId,
    kErase,
    kWrite,
    // The status of an update, as the window's status line and the flasher's
    // lines show it.
    kStatusReady,
    kStatusWriting,
    kStatusOk,
    kStatusError,
    // How an update ended that did not fail at a step.
    kCancelled,
    kCancelledUntouched,
    kCancelledWhole,
    kCancelledPageUnconfirmed,
    kCancelledEraseUnconfirmed,
    kOtherDevice,
    kStoppedAtPage,
    // What to do after a failure, one line after the failure's own text.
    kAdviceNoAnswer,
    kAdviceRefused,
    kAdviceRange,
    kAdviceTrickle,
    kAdviceGone,
    kAdviceNoUnit,
    kAdvicePort,
    kAdviceBusy,
    kAdviceSpeed,
    kAdvicePartial,
    kAlreadyHeld,
    // The record of an attempt: a unit that could not be started (the
    // system's words follow).
    kNotStarted,
    // The image, its header and its file.
    kTitle,
    kVersionLabel,
    kSummary,
    kSummaryWithHash,
    kUnusable,
    kTooSmall,
    kClaimsMore,
    kControlCharacters,
    kNothingToProgram,
    kCannotRead,
    kTooLarge,
    kNotAFile,
    kKindFifo,
    kKindDevice,
    kKindSocket,
    kKindFolder,
    kCount
};

inline constexpr TextRow<UpdateText> kUpdateTexts[] = {
    {UpdateText::kNotFound, "Brennix not found!"},
    {UpdateText::kCpuId, "Error Reading CPU-ID"},
    {UpdateText::kErase, "Error erasing Flash"},
    {UpdateText::kWrite, "Error writing Flash"},
    {UpdateText::kStatusReady, "Select COM-Port and press START"},
    {UpdateText::kStatusWriting, "Writing update..."},
    {UpdateText::kStatusOk, "Update OK"},
    {UpdateText::kStatusError, "ERROR"},
    {UpdateText::kCancelled, "Update cancelled; the device may hold a partial image."},
    // Stopped before anything was erased: the device holds what it held.
    {UpdateText::kCancelledUntouched, "Update cancelled; nothing was written to the device."},
    // Every page acknowledged, the stop taken before the line went back to 9600.
    {UpdateText::kCancelledWhole,
     "Update cancelled after the whole image was written (all {1} pages confirmed); the line was "
     "not returned to 9600 baud."},
    // A stop cut the wait for this request's reply short: the device may have acted on it.
    {UpdateText::kCancelledPageUnconfirmed,
     "Update cancelled; page {1} of {2} was sent but not confirmed: the device may hold a partial "
     "image."},
    {UpdateText::kCancelledEraseUnconfirmed,
     "Update cancelled; the erase before page {1} of {2} was sent but not confirmed: the device "
     "may hold a partial image."},
    {UpdateText::kOtherDevice, "Another unit answered: CPU ID {1}; it was not updated."},
    {UpdateText::kStoppedAtPage, " It stopped at page {1} of {2}."},
    {UpdateText::kAdviceNoAnswer,
     "No answer from the unit: check that it is powered and seated, that it is in its update "
     "mode and that its cable leads to this port."},
    {UpdateText::kAdviceRefused,
     "The unit refused the image: check that the image is meant for this unit; if it refuses "
     "again, set the unit aside."},
    {UpdateText::kAdviceRange,
     "The unit refused an address: the image may be larger than this unit's flash; check that "
     "the image is meant for this unit."},
    {UpdateText::kAdviceTrickle,
     "The reply came in damaged or in pieces: check the cable and the adapter (a shorter cable, "
     "another USB port), then update the unit again."},
    {UpdateText::kAdviceGone,
     "The unit went away during the update: check that it is seated and its cable is plugged in, "
     "then update it again."},
    {UpdateText::kAdviceNoUnit,
     "Check that a unit is in place and its adapter plugged in, and that the port's name is "
     "right."},
    {UpdateText::kAdvicePort,
     "Check that the port's name is right and that no other program uses it; unplug the adapter "
     "and plug it in again, then try once more."},
    {UpdateText::kAdviceBusy,
     "Let the program that holds the port finish, or close it, then update the unit again; a "
     "station tries the port again by itself while the unit stays."},
    {UpdateText::kAdviceSpeed,
     "Use an adapter or port that makes the device's speed: a USB adapter's chip must make it "
     "(an FT232B makes at most 3000000 baud), and an on-board 16550 UART makes it only once its "
     "clock is raised (setserial baud_base; see brennix-flash(1))."},
    {UpdateText::kAdvicePartial,
     "The device may now hold an incomplete image: update it again before using it."},
    {UpdateText::kAlreadyHeld,
     "The unit holds this image already (this station wrote it before it was started again): "
     "it was not written again."},
    // No thread for the unit; the system's words follow.
    {UpdateText::kNotStarted, "The unit could not be started: {1}"},
    {UpdateText::kTitle, "Brennix-Update v{1}.{2}"},
    {UpdateText::kVersionLabel, "Version {1}.{2} ({3}-{4}-{5})"},
    {UpdateText::kSummary, "version {1}.{2}, tag {3}, info \"{4}\", {5} bytes"},
    {UpdateText::kSummaryWithHash, "{1}, SHA-256 {2}"},
    {UpdateText::kUnusable, "unusable ({1})"},
    {UpdateText::kTooSmall, "The image holds {1} bytes; it needs at least {2} to carry its header"},
    {UpdateText::kClaimsMore,
     "The image header claims {1} bytes to program, but the image holds only {2}"},
    {UpdateText::kControlCharacters, "its info text holds control characters"},
    {UpdateText::kNothingToProgram, "its header gives nothing to program (size 0)"},
    {UpdateText::kCannotRead, "Cannot read '{1}': {2}"},
    {UpdateText::kTooLarge, "'{1}' holds more than {2} bytes; no image is that large"},
    // An input that is not a regular file, and what it is instead.
    {UpdateText::kNotAFile, "'{1}' is {2}, not a file; give a file"},
    {UpdateText::kKindFifo, "a FIFO"},
    {UpdateText::kKindDevice, "a device"},
    {UpdateText::kKindSocket, "a socket"},
    {UpdateText::kKindFolder, "a folder"},
};
static_assert(RowsInOrder(kUpdateTexts), "one row per UpdateText, in its order");

constexpr const char* Text(UpdateText key) { return kUpdateTexts[static_cast<int>(key)].text; }

}  // namespace brennix
