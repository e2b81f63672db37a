#pragma once
// A production line: every unit updated on its own thread and port, each
// attempt recorded as it ends. Units may be started at any time (--watch).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Output.h"
#include "brennix/flash/Options.h"
#include "brennix/flash/Report.h"
#include "brennix/update/Image.h"

namespace brennix::flash {

struct LineSettings {
    int retries = 0;
    bool trace = false;
    int logFd = -1;       // open for appending, or none
    std::string logName;  // for messages
    ImageFacts image;
    RunFacts run;
};

class Line {
public:
    Line(const FirmwareImage& image, const LineSettings& settings, const std::atomic<int>& stop,
         Output& output);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Starts updating the unit on `target` on a thread of its own.
    void Start(const Target& target);
    // Units started whose last attempt has not ended yet.
    int Running() const;
    bool IsRunning(const std::string& port) const;
    // The last attempt of every unit that has ended, in the order they were started.
    std::vector<Attempt> Ended() const;
    // Waits for every unit; the last attempt of each, in the order started.
    std::vector<Attempt> Finish();
    // A record could not be written to the log.
    bool LogFailed() const { return logFailed_.load(); }

private:
    struct Unit {
        Target target;
        int shown = -1;
        Attempt last;
        bool ended = false;
        std::thread thread;
    };
    void RunUnit(Unit& unit);
    void Keep(const Attempt& attempt);

    const FirmwareImage& image_;
    const LineSettings s_;
    const std::atomic<int>& stop_;
    Output& out_;
    mutable std::mutex m_;
    std::vector<std::unique_ptr<Unit>> units_;
    std::atomic<bool> logFailed_{false};
    std::atomic<bool> logFailureTold_{false};
};

}  // namespace brennix::flash
