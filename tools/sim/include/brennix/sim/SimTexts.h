#pragma once
// Every text of brennix-sim that a person or a script reads: messages,
// --help around the fault kinds (whose own words are FaultKinds()' rows),
// and the lines of its log.
#include "brennix/text/Catalogue.h"

namespace brennix::sim {

enum class SimText {
    // The program, and how its lines on standard error begin.
    kProgram,
    kErrorLine,
    kTryHelp,
    // --help: before the options and after them, each option's lines, and
    // the label in front of the fault kinds.
    kUsageHead,
    kUsageTail,
    kOptionCpuId,
    kOptionFlashSize,
    kOptionFault,
    kOptionLink,
    kOptionLog,
    kOptionDump,
    kOptionBackground,
    kOptionPidFile,
    kOptionAnySpeed,
    kOptionLatencyTimer,
    kOptionLatencyFile,
    kOptionVersion,
    kOptionHelp,
    kUsageKinds,
    // A fault kind's value and note in --help.
    kValueHex,
    kValueMs,
    kValueField,
    kKindNote,
    // The command line.
    kNeedsFileName,
    kOptionValue,
    kBadCpuId,
    kBadFlashSize,
    kBadFault,
    kBadLatencyTimer,
    kLatencyFileNeedsTimer,
    // A fault as typed after --fault.
    kFaultShape,
    kUnknownCommand,
    kBadOccurrence,
    kUnknownFault,
    kOr,
    kTakesNoEquals,
    kNeedsEquals,
    kBadHexByte,
    kBadField,
    kBadMs,
    // The device's options.
    kFlashSize,
    kSameRequest,
    // The log, one line per event.
    kLogSpeed,
    kLogRx,
    kLogTx,
    kLogIgnored,
    kLogBad,
    kLogFault,
    kLogEnd,
    kLogLatency,
    // Running; the system's reason comes last.
    kLinkNotSymlink,
    kReplyDropped,
    kCannotWritePidFile,
    kCannotWriteDump,
    kCannotOpenPty,
    kCannotSetUp,
    kCannotReadSpeed,
    kCannotWait,
    kCannotRead,
    kCannotWrite,
    kCannotMakePipe,
    kCannotGoBackground,
    kCannotLetGo,
    kEndedEarly,
    kEndedBySignal,
    kCount
};

inline constexpr TextRow<SimText> kSimTexts[] = {
    {SimText::kProgram, "brennix-sim"},
    {SimText::kErrorLine, "brennix-sim: {1}"},
    {SimText::kTryHelp, "Try 'brennix-sim --help' for more information."},
    {SimText::kUsageHead,
     R"(Usage: brennix-sim [options]
Simulates a Brennix device on a pseudo-terminal. The first line printed is the
path of the port to give the updater. It answers only while the port is set to
4681728 baud, and ends on SIGINT, SIGTERM or SIGHUP, or when a vanish fault
fires.

)"},
    {SimText::kUsageTail,
     R"(
Exit codes: 0 ended by a signal or a vanish fault (with --background: the
device answers); 1 a failure, such as a port or link that could not be made;
2 usage error, or a log, dump or PID file refused.
)"},
    {SimText::kOptionCpuId,
     "CPU identifier, 8 hex digits: the four bytes in the order\n"
     "the device sends them, as brennix-flash prints them\n"
     "(default 531C8A2F)"},
    {SimText::kOptionFlashSize,
     "flash size in bytes, a multiple of 1024 (decimal or 0x hex,\n"
     "default 0x100000)"},
    // The fault kinds' lines fill the first blank, the device's commands the second.
    {SimText::kOptionFault,
     "inject a fault, repeatable: CMD[#N]:KIND[=VALUE]\n"
     "  CMD   {2} (hex); N: its N-th request (default 1)\n"
     "{1}"},
    {SimText::kOptionLink, "also make PATH a symlink to the port"},
    {SimText::kOptionLog, "log events to FILE (\"-\": standard error)"},
    {SimText::kOptionDump, "write the programmed flash to FILE at the end"},
    {SimText::kOptionBackground,
     "print the port's path once the device answers, and go on\n"
     "serving in the background"},
    {SimText::kOptionPidFile, "write the simulator's process id to FILE; removed at the end"},
    {SimText::kOptionAnySpeed,
     "testing aid: answer at any line speed (Wine cannot set\n"
     "4681728 baud on a pseudo-terminal)"},
    {SimText::kOptionLatencyTimer,
     "act as a USB serial adapter: each reply byte waits for\n"
     "the next tick of a timer that ticks every MS (1 to 255) ms"},
    {SimText::kOptionLatencyFile,
     "the timer ticks every 1 ms while FILE begins with 1 (low\n"
     "latency asked for); no FILE counts as 0"},
    {SimText::kOptionVersion, "show the version"},
    {SimText::kOptionHelp, "show this text"},
    {SimText::kUsageKinds, "  KIND  "},
    {SimText::kValueHex, "=HEX"},
    {SimText::kValueMs, "=MS"},
    // The names of the reply's fields, '|' between them.
    {SimText::kValueField, "={1}"},
    {SimText::kKindNote, " ({1})"},
    {SimText::kNeedsFileName, "--{1} needs a file name"},
    // An option with its value, as the messages about that value begin.
    {SimText::kOptionValue, "--{1} '{2}'"},
    {SimText::kBadCpuId,
     "{1}: not 8 hex digits (the four bytes in the order the device sends them, e.g. 531C8A2F)"},
    {SimText::kBadFlashSize, "{1}: not a multiple of 1024 from 1024 to {2}"},
    {SimText::kBadFault, "{1}: {2}"},
    {SimText::kBadLatencyTimer, "{1}: not a number of ms from {2} to {3}"},
    {SimText::kLatencyFileNeedsTimer, "--latency-file needs --latency-timer"},
    {SimText::kFaultShape, "expected CMD[#N]:KIND[=VALUE], e.g. F8#2:status=0xC1"},
    // The commands follow "expected".
    {SimText::kUnknownCommand, "unknown command '{1}' (expected {2})"},
    {SimText::kBadOccurrence, "occurrence '{1}' is not a number from 1 up"},
    {SimText::kUnknownFault, "unknown fault '{1}' (expected {2})"},
    // Before the last of the kinds or commands that a message lists.
    {SimText::kOr, " or "},
    {SimText::kTakesNoEquals, "'{1}' takes no '=' value"},
    {SimText::kNeedsEquals, "'{1}' needs '=' and a value"},
    {SimText::kBadHexByte, "{1} '{2}' is not a hex byte 01..FF"},
    {SimText::kBadField, "{1} field '{2}' is not one of {3}"},
    {SimText::kBadMs, "{1} '{2}' is not a number of ms from 1 to {3}"},
    {SimText::kFlashSize, "flash size must be a non-zero multiple of 1024 up to {1}"},
    {SimText::kSameRequest, "two faults for the same request: {1} and {2}"},
    {SimText::kLogSpeed, "speed {1}"},
    {SimText::kLogRx, "rx {1}"},
    {SimText::kLogTx, "tx {1}"},
    // Bytes that came while the line was at another speed.
    {SimText::kLogIgnored, "ignored {1} {2}"},
    {SimText::kLogBad, "bad {1}"},
    {SimText::kLogFault, "fault {1}"},
    {SimText::kLogEnd, "end speed {1}"},
    // The USB adapter's latency timer in ms, at the start and on every change.
    {SimText::kLogLatency, "latency {1}"},
    {SimText::kLinkNotSymlink, "--link {1} exists and is not a symlink"},
    {SimText::kReplyDropped, "nobody reads the port, reply dropped"},
    {SimText::kCannotWritePidFile, "cannot write the PID file {1}: {2}"},
    {SimText::kCannotWriteDump, "cannot write the dump {1}: {2}"},
    {SimText::kCannotOpenPty, "cannot open a pseudo-terminal: {1}"},
    {SimText::kCannotSetUp, "cannot set up {1}: {2}"},
    {SimText::kCannotReadSpeed, "cannot read the line speed of {1}: {2}"},
    {SimText::kCannotWait, "cannot wait for the line: {1}"},
    {SimText::kCannotRead, "cannot read from the line: {1}"},
    {SimText::kCannotWrite, "cannot write to the line: {1}"},
    {SimText::kCannotMakePipe, "cannot make a pipe: {1}"},
    {SimText::kCannotGoBackground, "cannot go into the background: {1}"},
    {SimText::kCannotLetGo, "cannot let go of standard output: {1}"},
    {SimText::kEndedEarly, "the simulator ended before its port was ready"},
    // The signal that ended it, after kEndedEarly.
    {SimText::kEndedBySignal, " ({1})"},
};
static_assert(RowsInOrder(kSimTexts), "one row per SimText, in its order");

constexpr const char* Text(SimText key) { return kSimTexts[static_cast<int>(key)].text; }

}  // namespace brennix::sim
