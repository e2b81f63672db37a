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
    // How an update ended that did not fail at a step.
    kCancelled,
    kCancelledUntouched,
    kOtherDevice,
    kStoppedAtPage,
    // The image, its header and its file.
    kTitle,
    kVersionLabel,
    kSummary,
    kUnusable,
    kTooSmall,
    kClaimsMore,
    kControlCharacters,
    kNothingToProgram,
    kCannotRead,
    kTooLarge,
    kCount
};

inline constexpr TextRow<UpdateText> kUpdateTexts[] = {
    {UpdateText::kNotFound, "Brennix not found!"},
    {UpdateText::kCpuId, "Error Reading CPU-ID"},
    {UpdateText::kErase, "Error erasing Flash"},
    {UpdateText::kWrite, "Error writing Flash"},
    {UpdateText::kCancelled, "Update cancelled; the device may hold a partial image."},
    // Stopped before anything was erased: the device holds what it held.
    {UpdateText::kCancelledUntouched, "Update cancelled; nothing was written to the device."},
    {UpdateText::kOtherDevice, "Another unit answered: CPU ID {1}; it was not updated."},
    {UpdateText::kStoppedAtPage, " It stopped at page {1} of {2}."},
    {UpdateText::kTitle, "Brennix-Update v{1}.{2}"},
    {UpdateText::kVersionLabel, "Version {1}.{2} ({3}-{4}-{5})"},
    {UpdateText::kSummary, "version {1}.{2}, tag {3}, info \"{4}\", {5} bytes"},
    {UpdateText::kUnusable, "unusable ({1})"},
    {UpdateText::kTooSmall, "The image holds {1} bytes; it needs at least {2} to carry its header"},
    {UpdateText::kClaimsMore,
     "The image header claims {1} bytes to program, but the image holds only {2}"},
    {UpdateText::kControlCharacters, "its info text holds control characters"},
    {UpdateText::kNothingToProgram, "its header gives nothing to program (size 0)"},
    {UpdateText::kCannotRead, "Cannot read '{1}': {2}"},
    {UpdateText::kTooLarge, "'{1}' holds more than {2} bytes; no image is that large"},
};
static_assert(RowsInOrder(kUpdateTexts), "one row per UpdateText, in its order");

constexpr const char* Text(UpdateText key) { return kUpdateTexts[static_cast<int>(key)].text; }

}  // namespace brennix
