#pragma once
// A production line: every unit updated on its own thread and port, each
// attempt recorded as it ends. Units may be started at any time (--watch);
// a unit's thread is let go as soon as the unit has ended.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Output.h"
#include "RecordLog.h"
#include "UnitMemory.h"
#include "brennix/flash/Metrics.h"
#include "brennix/flash/Options.h"
#include "brennix/flash/Report.h"
#include "brennix/flash/Tally.h"
#include "brennix/update/Image.h"

namespace brennix::flash {

struct LineSettings {
    int retries = 0;
    bool trace = false;
    LogTarget log;  // the line's log owns its file from here on
    ImageFacts image;
    RunFacts run;
    MetricsFile* metrics = nullptr;  // told of every unit begun and attempt kept, or none
    bool station = false;            // units come and go all shift: only a bounded tally is kept
    UnitMemory* memory = nullptr;    // what the station wrote before a restart, or none
};

class Line {
public:
    Line(const FirmwareImage& image, const LineSettings& settings, const std::atomic<int>& stop,
         Output& output);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // Starts updating the unit on `target` on a thread of its own. `identity`
    // names the device whatever it is called (PortIdentity), or is empty.
    // A unit whose thread cannot be made ends at once with a record saying so.
    // `inPlaceAtStart`: it was in the fixture when the station started, so
    // the station's memory may know it.
    void Start(const Target& target, const std::string& identity = {}, bool inPlaceAtStart = false);
    // Units started whose last attempt has not ended yet.
    int Running() const;
    // A unit is running on the device `identity`, or on the port named `port`.
    bool IsRunning(const std::string& identity, const std::string& port) const;
    // Lets go of the units that have ended, their threads and all, into the
    // tally; returns the identities of those that ended because another
    // device answered.
    std::vector<std::string> Reap();
    // Waits for every unit; what is kept of the last attempt of each.
    const Tally& Finish();
    // A record could not be written to the log.
    bool LogFailed() const { return log_.Failed(); }

private:
    struct Unit {
        Target target;
        std::string identity;
        std::string id;  // the records' "unit"
        std::size_t order = 0;
        int shown = -1;
        Attempt last;
        bool ended = false;
        bool refused = false;  // another device answered on its port
        bool inPlaceAtStart = false;
        std::thread thread;
    };
    void RunUnit(Unit& unit);
    // `pagesWritten`: the pages this attempt itself wrote.
    void Keep(const Attempt& attempt, std::uint32_t pagesWritten = 0);

    const FirmwareImage& image_;
    const LineSettings s_;
    const std::atomic<int>& stop_;
    Output& out_;
    Tally tally_;  // the main thread's
    RecordLog log_;
    mutable std::mutex m_;
    std::vector<std::unique_ptr<Unit>> units_;  // those not yet let go
    std::size_t started_ = 0;
};

}  // namespace brennix::flash
