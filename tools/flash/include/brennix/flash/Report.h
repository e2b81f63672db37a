#pragma once
// What the flasher tells people and scripts: one record per device and
// attempt, as JSON and as a table, and the progress line of a port.
#include <QByteArray>
#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brennix/port/PortList.h"
#include "brennix/record/Record.h"
#include "brennix/update/Image.h"
#include "brennix/update/Updater.h"

namespace brennix::flash {

// How a unit ended, from its last attempt.
enum class UnitResult { kOk, kFailed, kNotOpened, kCancelled };
UnitResult ResultOf(const Attempt& last);
// How a result shows in the table and the progress lines: "OK", "FAILED",
// "CANCELLED"; "RETRY" for an attempt that another one follows.
const char* ResultName(UnitResult result, bool retrying = false);

// One JSON object on one line, without the line end.
QByteArray JsonPort(const PortFacts& port);
// "ttyUSB0  FT232R USB UART, FTDI, serial A50285BI, 0403:6001"
std::string PortLine(const PortFacts& port);

// How an exchange ended, for --trace: the device status in hex ("00", "C3"),
// or the link fault, port failure or stop that ended it.
std::string TraceResult(const LinkResult& result);

// The table of the last attempt of every unit, with how many attempts it
// took. A LABEL column comes first when any unit has a label.
std::string SummaryTable(const std::vector<Attempt>& finals);

struct ProgressView {
    std::string port;  // with its label in front, where there is one
    std::uint32_t done = 0;
    std::uint32_t total = 0;
    double elapsed = 0;  // seconds since this attempt began
    std::string state;   // "" while running, else the result ("OK", "ERROR", …)
};
// Port, bar, percent, bytes, rate, elapsed and remaining time in at most
// `columns` characters; the less important fields go first when it is narrow.
std::string ProgressLine(const ProgressView& view, int columns);

// One line for many units, when their lines would not fit the terminal:
// done, running, failed, a bar over all of them and the time left.
struct Overall {
    int passed = 0;
    int failed = 0;
    int running = 0;
    std::uint64_t done = 0;  // bytes acknowledged, over the running and ended units
    std::uint64_t total = 0;
    double elapsed = 0;  // seconds since the first unit began
};
std::string OverallLine(const Overall& overall, int columns);

}  // namespace brennix::flash
