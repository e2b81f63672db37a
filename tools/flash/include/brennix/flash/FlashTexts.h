#pragma once
// Every text of brennix-flash that a person or a script reads: messages,
// lines, advice, --help, and the words it puts into records and tables.
#include "brennix/text/Catalogue.h"

namespace brennix::flash {

enum class FlashText {
    // The program, and how its lines on standard error begin.
    kProgram,
    kErrorLine,
    kTryHelp,
    kHelp,
    // The parts of the help that name ports as each system names them.
    kHelpPortPosix,
    kHelpPortWindows,
    kHelpGlobPosix,
    kHelpGlobWindows,
    kHelpStopPosix,
    kHelpStopWindows,
    kHereNamePosix,
    kHereNameWindows,
    kHelpExitStopPosix,
    kHelpExitStopWindows,
    // The command line.
    kUnknownOption,
    kTakesNoValue,
    kNeedsValue,
    kEmptyValue,
    kLooksLikeOption,
    kGivenTwice,
    kUnexpectedArgument,
    kBadRetries,
    kBadCount,
    kSeveralModes,
    kWatchWithPorts,
    kCountWithoutWatch,
    kPortRequired,
    kPortTwice,
    kSamePort,
    kLogRefused,
    // A fixture's port list (--ports-from).
    kPortsFromProblem,
    kPortsFromTooLarge,
    kPortsFromUnread,
    kControlCharacter,
    kNoLabelPort,
    kBadLabel,
    kLabelTwice,
    kTooManyFields,
    kUnclosedQuote,
    kNoPorts,
    // A station's settings (--config) and its fields.
    kConfigProblem,
    kConfigUnread,
    kConfigLine,
    kConfigControl,
    kConfigUnknown,
    kConfigNoValue,
    kConfigNotFlag,
    kBadField,
    kFieldTwice,
    kFieldUnfit,
    kBadWatchLabel,
    kNotALabel,
    kNoSuchFolder,
    kStationUnfit,
    // The image.
    kNotPacked,
    kMakeImage,
    kEmbeddedUnusable,
    kTrailingBytes,
    kImageSha256,
    // A run, as people follow it.
    kWaiting,
    kWritingTo,
    kTryingAgain,
    kProgress,
    kUnitPrefix,
    kUnitTotal,
    kUnitsTotal,
    kNotListed,
    kWatchTotals,
    kOverall,
    kBytes,
    kRate,
    kLeft,
    // How a unit ended, in the table and the progress lines.
    kResultOk,
    kResultFailed,
    kResultCancelled,
    kResultRetry,
    // The table of units.
    kLabelHead,
    kPortHead,
    kTableHead,
    kNoCpuId,
    // An exchange that ended in a way --trace does not know.
    kUnknown,
    // --trace.
    kTraceSent,
    kTraceReceived,
    kTraceFault,
    kTracePort,
    kTraceStopped,
    // The records and the standard streams.
    kCannotWriteLog,
    kNotOnDisk,
    kLogReopened,
    kStdoutFailed,
    kOutputCutShort,
    kCannotStart,
    kNoOutputThread,
    kNoLogThread,
    kNoMetricsThread,
    kNoMemory,
    kRecordsLost,
    kDraining,
    kHangUpGoesOn,
    kLeftAloneConsole,
    kLeftAloneNoUart,
    kTriedAgainWhileThere,
    kGoneBeforeOpened,
    kStoppedBeforeOpened,
    kJournalPart,
    kRecordsStop,
    kConfigTooLarge,
    // The figures for Prometheus (--metrics).
    kLabelNotName,
    kLabelTaken,
    kMetricsLabelNoField,
    kMetricsLabelAlone,
    kStateWithoutWatch,
    kCannotRemember,
    kCannotWriteMetrics,
    // Not a text but the number of texts, which is right only while it stays last. It has no row,
    // so passing it to Text would read past the table.
    kCount
};

inline constexpr TextRow<FlashText> kFlashTexts[] = {
    {FlashText::kProgram, "brennix-flash"},
    {FlashText::kErrorLine, "brennix-flash: {1}"},
    {FlashText::kTryHelp, "Try 'brennix-flash --help' for more information."},
    {FlashText::kHelp,
     R"(Usage: brennix-flash [options]
Writes a packed firmware image into Brennix devices on serial ports: several ports
are updated side by side, each with its own progress and result.

Options:
  --port <NAME>        The serial port of a device. Give it once per device to
                       update several at once; the same device twice is an error.
                       {1}
  --ports-from <FILE>  Ports of a fixture, one "LABEL PORT" per line ('#' starts
                       a comment; a port name with a blank in double quotes);
                       the label names the unit in progress, table and records.
  --watch <PATTERN>    Wait for ports that match PATTERN and update each unit as
                       it appears; a port is updated again only after it went
                       away and came back. PATTERN is a glob on the port's name
                       {2} or a
                       USB id VID:PID in hex (0483:5740), optionally with a
                       label: slot3=PATTERN. Repeatable; further patterns may
                       follow as arguments. {3}
  --count <N>          With --watch: stop after N units.
  --config <FILE>      A station's settings, one "name = value" per line with
                       the names of these options ('#' starts a comment line);
                       the command line overrides the file.
  --station <NAME>     The station's name in every record (default: host name).
  --field <KEY=VALUE>  A field of your own (operator, work order, line...) in
                       every record under "fields". Repeatable.
  --image <FILE>       A packed image file instead of the embedded image.
  --retries <N>        Update a device again from the start, up to N more times,
                       when its update fails after its port was opened
                       (default 0).
  --json               Write one JSON object per device and attempt to standard
                       output, and nothing else there (progress and table go to
                       standard error when that is a terminal); with
                       --list-ports, one per port.
  --log <FILE>         Append the same JSON line per device and attempt to FILE,
                       on disk before that port goes on. A record that cannot
                       be written stops the run (exit code 4).
  --metrics <FILE>     Keep the station's figures in FILE in Prometheus's text
                       format, for the node exporter's textfile collector:
                       units by result and failing step, attempts, pages,
                       durations. Replaced whole after attempts, at most once
                       a second; a file that cannot be written is said once
                       and does not stop the run.
  --metrics-label <KEY>
                       Label the figures with the value of --field KEY too
                       (line, hall...). Repeatable.
  --state <FOLDER>     With --watch: the station's own folder, where it keeps
                       the units it wrote that are still in the fixture, so
                       that after a restart it does not write them again with
                       the same image.
  --quiet              Show only errors and the result.
  --trace              Show every frame sent and received, with how each
                       exchange ended.
  --list-ports         List the system's serial ports, with what the system knows
                       of them, and exit.
  --info               Show the image's version and info text and exit.
  -h, --help           Displays help on commandline options.
  -v, --version        Displays version information.

A value that begins with two dashes is taken for a forgotten value: give it as
{4}NAME for a file whose name begins with them.

Exit codes: 0 every device updated; 1 at least one unit failed; 2 usage or
image error, nothing sent; 3 no unit failed, but at least one port could not be
opened (a fixture fault); 4 a record could not be kept (log or --json output):
no new unit was begun; {5}
Environment: BRENNIX_EXTRA_PORTS adds port names to --list-ports (separated like
PATH).
)"},
    {FlashText::kHelpPortPosix, "A name with a '/' is a path; a bare name lies in /dev."},
    {FlashText::kHelpPortWindows, "A COM port's name: COM3, COM12."},
    {FlashText::kHelpGlobPosix, "or path (/dev/ttyUSB*, /dev/serial/by-path/*usb*)"},
    {FlashText::kHelpGlobWindows, "(COM*, COM1?)"},
    // How a run is stopped, in --watch and in the exit codes, and how a file
    // in the working folder is named.
    {FlashText::kHelpStopPosix,
     "The first Ctrl-C or SIGTERM takes\n"
     "                       no new unit and lets the running ones finish; a second\n"
     "                       one cancels them. Without a terminal (as a service),\n"
     "                       SIGHUP does not stop it."},
    {FlashText::kHelpStopWindows,
     "The first Ctrl-C takes no new\n"
     "                       unit and lets the running ones finish; a second one,\n"
     "                       or closing the console window, cancels them."},
    {FlashText::kHereNamePosix, "./"},
    {FlashText::kHereNameWindows, ".\\"},
    {FlashText::kHelpExitStopPosix,
     "128 + n stopped by signal n (Ctrl-C 130, SIGTERM 143,\n"
     "SIGHUP 129) while at least one update was under way, which ended after its\n"
     "current exchange (under --watch: a second signal)."},
    {FlashText::kHelpExitStopWindows,
     "130 stopped by Ctrl-C (149 by Ctrl-Break)\n"
     "while at least one update was under way, which ended after its current\n"
     "exchange (under --watch: a second Ctrl-C). Closing the console window cancels\n"
     "the updates under way the same way before the program ends."},
    {FlashText::kUnknownOption, "unknown option '--{1}'"},
    {FlashText::kTakesNoValue, "--{1} takes no value"},
    {FlashText::kNeedsValue, "--{1} needs a value"},
    {FlashText::kEmptyValue, "--{1} needs a value; it was given empty"},
    // A value that looks like an option, for an option that takes a name.
    {FlashText::kLooksLikeOption,
     "--{1} got '{2}', which looks like an option; give {3}{2} for a file named {2}"},
    {FlashText::kGivenTwice, "--{1} was given twice with different values"},
    {FlashText::kUnexpectedArgument, "unexpected argument '{1}'"},
    {FlashText::kBadRetries, "--retries takes a whole number from 0 to 1000, not '{1}'"},
    {FlashText::kBadCount, "--count takes a whole number from 1 up, not '{1}'"},
    {FlashText::kSeveralModes,
     "give one of --info, --list-ports, or ports to update (--port, --ports-from, --watch), "
     "not several"},
    {FlashText::kWatchWithPorts,
     "--watch finds its ports itself; give it without --port or --ports-from"},
    {FlashText::kCountWithoutWatch, "--count goes with --watch"},
    {FlashText::kPortRequired,
     "no unit to update: give its port with --port NAME, a fixture's ports with --ports-from "
     "FILE, or ports to wait for with --watch PATTERN"},
    {FlashText::kPortTwice, "--port {1} was given twice"},
    // One device under two names.
    {FlashText::kSamePort, "--port {1} and --port {2} are the same port"},
    {FlashText::kLogRefused, "--log: {1}"},
    {FlashText::kPortsFromProblem, "--ports-from {1}: {2}"},
    {FlashText::kPortsFromTooLarge,
     "--ports-from {1}: holds more than {2} bytes; a fixture's port list is a small text file"},
    {FlashText::kPortsFromUnread, "--ports-from: {1}"},
    {FlashText::kControlCharacter,
     "line {1} holds a control character ({2}); a port name has none"},
    {FlashText::kNoLabelPort, "line {1} holds no \"LABEL PORT\""},
    {FlashText::kBadLabel,
     "line {1}: the label '{2}' may hold only letters, digits, '_', '-' and '.'"},
    {FlashText::kLabelTwice, "line {1}: the label '{2}' was given before"},
    {FlashText::kTooManyFields,
     "line {1} holds more than \"LABEL PORT\"; put a port name with a space in double quotes"},
    {FlashText::kUnclosedQuote, "line {1}: the double quote is not closed"},
    {FlashText::kNoPorts, "names no port: give one \"LABEL PORT\" line per unit"},
    {FlashText::kConfigProblem, "--config {1}: {2}"},
    {FlashText::kConfigUnread, "--config: {1}"},
    {FlashText::kConfigLine, "line {1}: {2}"},
    {FlashText::kConfigControl, "line {1} holds a control character ({2})"},
    {FlashText::kConfigUnknown,
     "unknown setting '{1}'; a station's file holds port, ports-from, watch, count, image, "
     "retries, log, metrics, metrics-label, state, json, quiet, trace, station and field"},
    {FlashText::kConfigNoValue, "line {1} holds no \"NAME = VALUE\""},
    {FlashText::kConfigNotFlag, "{1} is true or false, not '{2}'"},
    {FlashText::kBadField,
     "--field takes KEY=VALUE, the key made of letters, digits, '_', '-' and '.', not '{1}'"},
    {FlashText::kFieldTwice, "--field {1} was given twice with different values"},
    // The character, in hex, follows.
    {FlashText::kFieldUnfit,
     "--field {1}: the value holds {2}; a field is UTF-8 text without control characters"},
    {FlashText::kBadWatchLabel,
     "--watch '{1}': the label '{2}' may hold only letters, digits, '_', '-' and '.'"},
    // Said once when a station starts: the pattern, then why it matches nothing.
    {FlashText::kNotALabel,
     "--watch '{1}': '{2}' is no label (letters, digits, '_', '-' and '.'), so the whole of it "
     "is taken as the pattern; it matches no port"},
    {FlashText::kNoSuchFolder,
     "--watch '{1}': the folder '{2}' does not exist; the pattern matches nothing until it does"},
    {FlashText::kStationUnfit,
     "--station '{1}' holds {2}; a station's name is UTF-8 text without control characters"},
    {FlashText::kNotPacked, "'{1}' does not look like a packed image: {2}"},
    {FlashText::kMakeImage,
     "Make one with: brennix-pack build --in FIRMWARE --version MAJOR.MINOR --tag HEX "
     "--info TEXT --out IMAGE"},
    {FlashText::kEmbeddedUnusable, "the embedded image cannot be used: {1}"},
    {FlashText::kTrailingBytes, "{1} bytes follow the image; they are never sent to a device."},
    {FlashText::kImageSha256, "SHA-256 {1}"},
    {FlashText::kWaiting, "Waiting for units; Ctrl-C ends after the units under way."},
    {FlashText::kWritingTo, "Writing update to {1} devices..."},
    {FlashText::kTryingAgain, "Trying again (attempt {1} of {2})"},
    {FlashText::kProgress, "Progress: {1}%"},
    // A unit's label and port in front of its lines, when there are several.
    {FlashText::kUnitPrefix, "{1}: "},
    {FlashText::kUnitTotal, "{1} unit: {2} passed, {3} failed"},
    {FlashText::kUnitsTotal, "{1} units: {2} passed, {3} failed"},
    // A station's table lists the units that did not pass and the last ones.
    {FlashText::kNotListed, "{1} earlier units are counted in the totals but not listed"},
    {FlashText::kWatchTotals, "{1} passed, {2} failed, {3} running"},
    {FlashText::kOverall, "{1} done, {2} running, {3} failed"},
    {FlashText::kBytes, "{1}/{2} B"},
    {FlashText::kRate, "{1} KiB/s"},
    {FlashText::kLeft, "left {1}"},
    {FlashText::kResultOk, "OK"},
    {FlashText::kResultFailed, "FAILED"},
    {FlashText::kResultCancelled, "CANCELLED"},
    // An attempt that another one follows.
    {FlashText::kResultRetry, "RETRY"},
    {FlashText::kLabelHead, "LABEL"},
    {FlashText::kPortHead, "PORT"},
    // The columns after the port; their widths are the table's.
    {FlashText::kTableHead, "RESULT     ATTEMPTS  CPU ID    SECONDS  MESSAGE"},
    {FlashText::kNoCpuId, "-"},
    {FlashText::kUnknown, "?"},
    {FlashText::kTraceSent, "> {1}"},
    {FlashText::kTraceReceived, "< {1}  [{2}]"},
    // A link fault's code and text.
    {FlashText::kTraceFault, "{1} {2}"},
    {FlashText::kTracePort, "port: {1}"},
    {FlashText::kTraceStopped, "stopped"},
    {FlashText::kCannotWriteLog, "cannot write the log {1}: {2}"},
    {FlashText::kNotOnDisk, "it could not be put on the disk"},
    // The log was rotated, moved or deleted while the run went on.
    {FlashText::kLogReopened,
     "the log {1} is no longer the file of that name (moved, replaced or deleted): the "
     "records go on in {1}"},
    // The records there are lost: the run failed.
    {FlashText::kStdoutFailed, "cannot write to standard output: {1}"},
    // Only text for people was lost.
    {FlashText::kOutputCutShort,
     "the output was cut short ({1}); the exit code still says how the units ended"},
    {FlashText::kCannotStart, "cannot start: {1}; no unit was begun (exit code 5)"},
    {FlashText::kNoOutputThread, "the thread that writes the output could not be made"},
    {FlashText::kNoLogThread, "the thread that writes the log could not be made"},
    {FlashText::kNoMetricsThread, "the thread that writes the figures could not be made"},
    {FlashText::kNoMemory, "there is not enough memory"},
    {FlashText::kRecordsLost, "records could not be kept (exit code 4)"},
    {FlashText::kDraining,
     "stopping: no new units; {1} under way will finish (stop again to cancel them)"},
    // SIGHUP to a station that runs as a service.
    {FlashText::kHangUpGoesOn,
     "hang-up: the station goes on (it has no terminal; its log follows its name by itself)"},
    // A port that --watch matched and leaves alone, said once.
    {FlashText::kLeftAloneConsole, "{1} is the system's console: the station leaves it alone"},
    {FlashText::kLeftAloneNoUart,
     "{1} has no UART behind it (the driver keeps it for hardware that is not there): the "
     "station leaves it alone"},
    // A station's port that refused to open for now.
    {FlashText::kTriedAgainWhileThere,
     "The station tries the port again every 2 s while it stays; the next record says how it "
     "ended."},
    {FlashText::kGoneBeforeOpened, "The port went away before it could be opened."},
    {FlashText::kStoppedBeforeOpened, "The station stopped before the port could be opened."},
    // A line of a failure's text, in a journal entry of one line.
    {FlashText::kJournalPart, " / {1}"},
    {FlashText::kRecordsStop, "records cannot be kept: no new units; {1} under way will finish"},
    {FlashText::kConfigTooLarge,
     "'{1}' holds more than {2} bytes; a station's settings file is a small text file"},
    {FlashText::kLabelNotName,
     "--metrics-label {1}: a label's name is made of letters, digits and '_', and does not "
     "begin with a digit or '__'"},
    {FlashText::kLabelTaken, "--metrics-label {1}: the figures have a label of that name"},
    {FlashText::kMetricsLabelNoField,
     "--metrics-label {1} names no field: give --field {1}=VALUE as well"},
    {FlashText::kMetricsLabelAlone, "--metrics-label goes with --metrics"},
    {FlashText::kStateWithoutWatch,
     "--state goes with --watch: a station remembers the units it wrote across its restarts"},
    // The station's memory could not be read or kept; it goes on without.
    {FlashText::kCannotRemember,
     "cannot keep the station's memory in {1}: {2}; after a restart it may write units in the "
     "fixture again"},
    // Said once; the station goes on.
    {FlashText::kCannotWriteMetrics,
     "cannot write the metrics file {1}: {2}; the station goes on, its records are kept"},
};
static_assert(RowsInOrder(kFlashTexts), "one row per FlashText, in its order");

// Returns the row as written, with any placeholders still in it. The pointer leads to a string
// literal and stays valid for the whole run, so callers may keep it without copying.
constexpr const char* Text(FlashText key) { return kFlashTexts[static_cast<int>(key)].text; }

// The texts that name ports, stops and files as this system does.
struct SystemWords {
    FlashText port, glob, stop, hereName, exitStop;
};
#ifdef _WIN32
inline constexpr SystemWords kSystemWords{FlashText::kHelpPortWindows, FlashText::kHelpGlobWindows,
                                          FlashText::kHelpStopWindows, FlashText::kHereNameWindows,
                                          FlashText::kHelpExitStopWindows};
#else
inline constexpr SystemWords kSystemWords{FlashText::kHelpPortPosix, FlashText::kHelpGlobPosix,
                                          FlashText::kHelpStopPosix, FlashText::kHereNamePosix,
                                          FlashText::kHelpExitStopPosix};
#endif

}  // namespace brennix::flash
