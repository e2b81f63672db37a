#pragma once
// Every text of the link that a person reads.
#include "brennix/text/Catalogue.h"

namespace brennix {

enum class LinkText {
    // A call on the port that failed; " (Error: N)" follows where the system gave a code.
    kOpen,
    kSetup,
    kState,
    kTimeouts,
    kPurge,
    kWrite,
    kRead,
    kNotOpen,
    // The link's own faults.
    kCorrupted,
    kNoAnswer,
    kWrongSequence,
    kWrongChecksum,
    // The device's statuses.
    kUnknownCommand,
    kUnknownFunction,
    kParameterCount,
    kCrypt,
    kRange,
    // A call's text with the system's code.
    kErrorCode,
    kCount
};

inline constexpr TextRow<LinkText> kLinkTexts[] = {
    {LinkText::kOpen, "Unable to open com port"},
    {LinkText::kSetup, "SetupComm function failed"},
    {LinkText::kState, "SetCommState function failed"},
    {LinkText::kTimeouts, "SetCommTimeouts failed"},
    {LinkText::kPurge, "PurgeComm function failed"},
    {LinkText::kWrite, "WriteFile function failed"},
    {LinkText::kRead, "ReadFile function failed"},
    {LinkText::kNotOpen, "Port Not Open"},
    {LinkText::kCorrupted, "RECEIVE DATA CORRUPTED"},
    {LinkText::kNoAnswer, "NO ANSWER"},
    {LinkText::kWrongSequence, "WRONG SEQUENCE"},
    {LinkText::kWrongChecksum, "WRONG CHECKSUM"},
    {LinkText::kUnknownCommand, "UNKNOWN COMMAND"},
    {LinkText::kUnknownFunction, "UNKNOWN FUNCTION"},
    {LinkText::kParameterCount, "WRONG PARAMETER COUNT"},
    {LinkText::kCrypt, "CRYPT ERROR"},
    {LinkText::kRange, "VALUE/RANGE ERROR"},
    {LinkText::kErrorCode, "{1} (Error: {2})"},
};
static_assert(RowsInOrder(kLinkTexts), "one row per LinkText, in its order");

constexpr const char* Text(LinkText key) { return kLinkTexts[static_cast<int>(key)].text; }

}  // namespace brennix
