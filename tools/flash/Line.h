#pragma once
// A production line: every named device updated side by side, each on its
// own port and thread, each attempt reported as it ends.
#include <QFile>
#include <atomic>
#include <string>
#include <vector>

#include "brennix/flash/Report.h"
#include "brennix/update/Image.h"

namespace brennix::flash {

struct LineSettings {
    std::vector<std::string> ports;
    int retries = 0;
    bool trace = false;
    bool json = false;      // JSON Lines on standard output, nothing else there
    bool quiet = false;     // errors and the result only
    bool terminal = false;  // progress redrawn in place
    int columns = 80;
    QFile* log = nullptr;  // open for appending, or none
};

struct LineResult {
    std::vector<Attempt> finals;  // the last attempt of every port, in the order given
    bool logFailed = false;
};

// Updates every port; returns when all have ended. A stop signal in `stop`
// ends each port after its current exchange.
LineResult RunLine(const FirmwareImage& image, const LineSettings& settings,
                   std::atomic<int>& stop);

}  // namespace brennix::flash
