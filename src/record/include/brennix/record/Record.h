#pragma once
// The record of one attempt at updating one device, as the flasher writes it
// to its log and standard output and the window to its own log: one JSON
// object a line, whose fields docs/records.md explains.
#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brennix/update/Image.h"
#include "brennix/update/Updater.h"

namespace brennix {

struct ImageFacts {
    std::string version;  // "M.m", decimal
    std::string tag;      // eight upper-case hex digits
    std::string info;     // UTF-8
    std::uint32_t bytes = 0;
    std::string sha256;  // of the image as a file holds it, lower-case hex
};
ImageFacts FactsOf(const FirmwareImage& image);
// What --version says of an image a program carries: its summary and the
// SHA-256 that its records name, or why it cannot be used.
std::string ImageSummaryWithHash(std::span<const std::uint8_t> block);

// What one run of the program is, for every record it writes.
struct RunFacts {
    std::string run;      // one id per invocation
    std::string station;  // --station, or the machine's host name
    std::vector<std::pair<std::string, std::string>> fields;  // --field KEY=VALUE
    std::string version;                                      // the program's
    std::optional<std::string> imagePath;  // as given; none for the embedded image
};
// A new run id: the start time and random bits, in hex.
std::string NewRunId();

// One attempt at updating one device.
struct Attempt {
    std::string port;      // as given or found
    std::string portPath;  // the path that name led to when the attempt began
    std::string unit;      // one id per unit, the same on each of its attempts
    int attempt = 1;
    UpdateOutcome outcome;
    QDateTime started;  // UTC
    double seconds = 0;
    std::string label;  // the fixture's name for the unit, or empty
    bool final = true;  // the unit's last attempt
    // The system's words when the unit could not even be started (no thread
    // for it); the outcome then means nothing.
    std::string notStarted;
};

// The text people read for an attempt that did not succeed: the update's own
// message, or why the unit could not be started.
std::string AttemptMessage(const Attempt& attempt);
// What to do about it at the station, one line; empty where the message says it.
std::string AttemptAdvice(const Attempt& attempt);

// The "step" of a unit that could not be started.
inline constexpr const char* kStepNotStarted = "start";
// "step" names as scripts read them: the step's, or kStepNotStarted.
const char* StepName(const Attempt& attempt);

// One JSON object on one line, without the line end.
QByteArray JsonRecord(const Attempt& attempt, const ImageFacts& image, const RunFacts& run);

}  // namespace brennix
