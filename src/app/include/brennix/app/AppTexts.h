#pragma once
// Every text of the window, its message box, the log window and the
// program's terminal output that a person reads. Non-ASCII characters are
// written as UTF-8 bytes so that no compiler's execution character set can
// change them; the window reads them with QString::fromUtf8.
#include "brennix/text/Catalogue.h"

namespace brennix {

enum class AppText {
    // The main window's captions.
    kWindowTitle,
    kBiosGroup,
    kNoValue,
    kSerialGroup,
    kPortLabel,
    kStart,
    kExit,
    // The status line, besides the update's own statuses.
    kStatusClosing,
    // The embedded image could not be used; its reason follows.
    kImageRefused,
    // The message box: its title before it is first shown, and each kind's title.
    kBoxTitle,
    kKindWarning,
    kKindError,
    kKindInformation,
    kKindConfirmation,
    kKindMessage,
    // The message box's buttons.
    kButtonClose,
    kButtonYes,
    kButtonNo,
    kButtonOk,
    kButtonIgnore,
    kButtonAbort,
    // The developer's log window.
    kDebugTitle,
    kCopyFailed,
    // The record of every update, in the user's own log.
    kRecordKept,
    kRecordLost,
    kRecordLostBox,
    // The terminal, or a box of its own where the program has no terminal.
    kHelpHead,
    kHelpTail,
    kOptionVersion,
    kOptionOpenLogFolder,
    kRecordsGo,
    kAnswerTitle,
    kLogFolderNotShown,
    kShownAfter,
    kCount
};

inline constexpr TextRow<AppText> kAppTexts[] = {
    // Until the image gives the window its title.
    {AppText::kWindowTitle, "Main"},
    {AppText::kBiosGroup, "[ BIOS-INFO ]"},
    // The version and info labels before the image fills them.
    {AppText::kNoValue, "---"},
    {AppText::kSerialGroup, "[ SERIAL INTERFACE ]"},
    {AppText::kPortLabel, "COM-Port:"},
    {AppText::kStart, "START UPDATE"},
    {AppText::kExit, "EXIT"},
    {AppText::kStatusClosing, "Closing after the update\xE2\x80\xA6"},
    {AppText::kImageRefused, "The firmware image in this program cannot be used.\r\n{1}"},
    {AppText::kBoxTitle, "MsgBox"},
    {AppText::kKindWarning, "Warning"},
    {AppText::kKindError, "Error"},
    {AppText::kKindInformation, "Information"},
    {AppText::kKindConfirmation, "Confirmation"},
    {AppText::kKindMessage, "Message"},
    {AppText::kButtonClose,
     "Schlie\xC3\x9F"
     "en"},
    {AppText::kButtonYes, "Ja"},
    {AppText::kButtonNo, "Nein"},
    {AppText::kButtonOk, "Ok"},
    {AppText::kButtonIgnore, "Ignorieren"},
    {AppText::kButtonAbort, "Abbruch"},
    {AppText::kDebugTitle, "Debug"},
    {AppText::kCopyFailed, "Copy to {1} failed: {2}"},
    {AppText::kRecordKept, "The record of this update was added to {1}"},
    {AppText::kRecordLost, "The record of this update could not be written to {1}: {2}"},
    // The same in a box of its own, after the update's own flow: the file, then why.
    {AppText::kRecordLostBox,
     "The record of this update could not be written to\r\n{1}\r\n\r\n{2}"},
    // The options' lines go between head and tail.
    {AppText::kHelpHead,
     "Usage: brennix-update [options]\n"
     "Writes the firmware image that it carries into a Brennix device on a serial port:\n"
     "choose the port, press START.\n\n"
     "Options:\n"},
    {AppText::kHelpTail,
     "Qt's own options (-platform, -style, -reverse, ...) are taken as well.\n\n"
     "{1}\n\n"
     "Exit codes: 0 the window was closed; 1 the folder of the records could not be shown.\n"
     "Environment: BRENNIX_EXTRA_PORTS adds port names to the port list (separated like "
     "PATH).\n"},
    {AppText::kOptionVersion, "Displays version information and the embedded image."},
    {AppText::kOptionOpenLogFolder, "Shows the folder of the records of updates and exits."},
    // Where the window keeps its records; --help and --version say it.
    {AppText::kRecordsGo, "Every update is recorded in {1}"},
    {AppText::kAnswerTitle, "Brennix Update"},
    {AppText::kLogFolderNotShown, "The folder {1} could not be shown."},
    // For timing the start-up; scripts look for it.
    {AppText::kShownAfter, "shown after {1} ms\n"},
};
static_assert(RowsInOrder(kAppTexts), "one row per AppText, in its order");

constexpr const char* Text(AppText key) { return kAppTexts[static_cast<int>(key)].text; }

}  // namespace brennix
