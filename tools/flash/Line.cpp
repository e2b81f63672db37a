#include "Line.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <system_error>

#include "Times.h"
#include "Wait.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/flash/FlashTexts.h"
#include "brennix/link/ComIo.h"
#include "brennix/link/Frame.h"
#include "brennix/port/Adapter.h"
#include "brennix/port/PortList.h"
#include "brennix/port/SystemPort.h"
#include "brennix/record/Record.h"
#include "brennix/text/Printable.h"
#include "brennix/update/Updater.h"

namespace brennix::flash {
namespace {

using SteadyClock = std::chrono::steady_clock;

class UnitHooks final : public UpdateHooks, public LinkObserver {
public:
    UnitHooks(Output& out, int shown, const std::atomic<int>& stop,
              std::optional<std::array<std::uint8_t, 4>>& unitCpu, const UnitMemory* memory)
        : out_(out), shown_(shown), stop_(stop), unitCpu_(unitCpu), memory_(memory) {}

    void ProgressMax(int max) override {
        total_ = static_cast<std::uint32_t>(max);
        out_.Progress(shown_, 0, total_);
    }
    void PageWritten(int position) override {
        out_.Progress(shown_, static_cast<std::uint32_t>(position), total_);
    }
    bool StopRequested() override { return stop_.load() != 0; }
    // A retry that meets another CPU identifier meets another unit: one put
    // in under the same name while this one was failing.
    bool AcceptDevice(const std::array<std::uint8_t, 4>& cpuId) override {
        if (!unitCpu_) unitCpu_ = cpuId;
        return *unitCpu_ == cpuId;
    }
    bool HoldsThisImage(const std::array<std::uint8_t, 4>& cpuId) override {
        return memory_ && memory_->WrittenBefore(CpuIdText(cpuId));
    }
    void FrameSent(std::span<const std::uint8_t> frame) override {
        out_.Trace(shown_, Fill(Text(FlashText::kTraceSent), {frame::Hex(frame)}));
    }
    void FrameReceived(std::span<const std::uint8_t> bytes, const LinkResult& result) override {
        out_.Trace(shown_,
                   Fill(Text(FlashText::kTraceReceived), {frame::Hex(bytes), TraceResult(result)}));
    }

private:
    Output& out_;
    int shown_;
    const std::atomic<int>& stop_;
    std::optional<std::array<std::uint8_t, 4>>& unitCpu_;
    const UnitMemory* memory_;  // only for a unit that was in place at the start
    std::uint32_t total_ = 0;
};

// Fills in what is known before an attempt runs. The start time is taken here, so call it right as
// the attempt begins.
Attempt NewAttempt(const Target& target, const std::string& unit, int number) {
    Attempt a;
    a.port = target.port;
    a.portPath = PortSystemLocation(target.port);
    a.unit = unit;
    a.label = target.label;
    a.attempt = number;
    a.started = QDateTime::currentDateTimeUtc();
    return a;
}

// Waits before the port is tried again; false when a stop came, or when the
// unit's device is no longer there under its name.
bool StillThereAfterAWhile(const Target& target, const std::string& identity,
                           const std::atomic<int>& stop) {
    return WaitUnlessStopped(kOpenAgainEvery, stop) && PortIdentity(target.port) == identity;
}

// An open refused in a way that may pass by itself.
bool RefusedForNow(const UpdateOutcome& o) {
    return !o.ok && o.step == UpdateStep::kOpen && o.port &&
           (o.port->fault == PortFault::kDenied || o.port->fault == PortFault::kBusy);
}

}  // namespace

Line::Line(const FirmwareImage& image, const LineSettings& settings, const std::atomic<int>& stop,
           Output& output)
    : image_(image),
      s_(settings),
      stop_(stop),
      out_(output),
      tally_(settings.station),
      log_(
          settings.log,
          [this](const std::string& why) {
              out_.Error(Fill(Text(FlashText::kErrorLine), {Fill(Text(FlashText::kCannotWriteLog),
                                                                 {Printable(s_.log.path), why})}));
          },
          [this] {
              out_.Error(Fill(Text(FlashText::kErrorLine),
                              {Fill(Text(FlashText::kLogReopened), {Printable(s_.log.path)})}));
          }) {}

// Threads use this object and its units, and destroying a joinable std::thread ends the program,
// so they are joined first.
Line::~Line() { Finish(); }

void Line::Start(const Target& target, const std::string& identity, bool inPlaceAtStart) {
    if (s_.metrics) s_.metrics->UnitStarted();
    auto unit = std::make_unique<Unit>();
    unit->target = target;
    unit->identity = identity;
    unit->inPlaceAtStart = inPlaceAtStart;
    const std::string shown = target.label.empty() ? target.port : target.label + " " + target.port;
    unit->shown = out_.AddUnit(shown);
    Unit& u = *unit;
    {
        std::lock_guard lock(m_);
        // The run's id and the unit's number in it: unique across runs and stations.
        u.order = ++started_;
        u.id = s_.run.run + "-" + std::to_string(u.order);
        units_.push_back(std::move(unit));
    }
    try {
        u.thread = std::thread([this, &u] { RunUnit(u); });
    } catch (const std::system_error& e) {
        // Too many threads or too little memory: this unit's failure, not the station's.
        Attempt a = NewAttempt(u.target, u.id, 1);
        a.notStarted = e.code().message();
        out_.Begin(u.shown);
        Keep(a);
        out_.Ended(u.shown, a, false);
        std::lock_guard lock(m_);
        u.last = a;
        u.ended = true;
    }
}

int Line::Running() const {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& u : units_) n += u->ended ? 0 : 1;
    return n;
}

bool Line::IsRunning(const std::string& identity, const std::string& port) const {
    std::lock_guard lock(m_);
    for (const auto& u : units_) {
        if (!u->ended && (u->identity == identity || (!port.empty() && u->target.port == port))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> Line::Reap() {
    std::vector<std::unique_ptr<Unit>> ended;
    {
        std::lock_guard lock(m_);
        const auto done = std::stable_partition(units_.begin(), units_.end(),
                                                [](const auto& u) { return !u->ended; });
        std::move(done, units_.end(), std::back_inserter(ended));
        units_.erase(done, units_.end());
    }
    std::vector<std::string> refused;
    for (const auto& u : ended) {
        if (u->thread.joinable()) u->thread.join();
        if (u->refused) refused.push_back(u->identity);
        tally_.Add(u->last, u->order);
    }
    return refused;
}

const Tally& Line::Finish() {
    std::vector<Unit*> all;
    {
        std::lock_guard lock(m_);
        for (auto& u : units_) all.push_back(u.get());
    }
    for (Unit* u : all) {
        if (u->thread.joinable()) u->thread.join();
    }
    Reap();
    log_.Drain();
    return tally_;
}

// The log gets the record through its own writer, in order; standard output
// through the output's writer. Neither holds the unit up.
void Line::Keep(const Attempt& attempt, std::uint32_t pagesWritten) {
    const QByteArray json = JsonRecord(attempt, s_.image, s_.run);
    log_.Add(json.toStdString());
    out_.Record(json);
    if (s_.metrics) s_.metrics->AttemptEnded(attempt, pagesWritten);
}

void Line::RunUnit(Unit& u) {
    Attempt a;
    // What the unit answered first, and how far any of its attempts got: a
    // later attempt that fails sooner must not make the unit look untouched.
    std::optional<std::array<std::uint8_t, 4>> unitCpu;
    UpdateStep furthest = UpdateStep::kOpen;
    std::uint32_t mostPages = 0;
    bool refused = false;
    bool refusedForNow = false;  // its first refusal is recorded
    const std::uint32_t imagePages = image_.PageCount();
    if (const std::string advice = adapter::LatencyAdvice(u.target.port, imagePages);
        !advice.empty()) {
        out_.Note(u.shown, advice);
    }
    const auto asFarAsItGot = [&](Attempt& last) {
        last.outcome.step = std::max(last.outcome.step, furthest);
        last.outcome.pagesAcknowledged = std::max(last.outcome.pagesAcknowledged, mostPages);
        if (!last.outcome.cpuId) last.outcome.cpuId = unitCpu;
    };
    for (int attempt = 1;; ++attempt) {
        out_.Begin(u.shown);
        a = NewAttempt(u.target, u.id, attempt);
        const auto t0 = SteadyClock::now();
        {
            SystemPort serial(SystemPortNames);
            TComIo io(serial);
            io.SetPortNameSource([&] { return u.target.port; });
            UnitHooks hooks(out_, u.shown, stop_, unitCpu, u.inPlaceAtStart ? s_.memory : nullptr);
            if (s_.trace) io.SetObserver(&hooks);
            a.outcome = UpdateAndClose(io, image_, hooks, nullptr);
        }  // the port and its lock are let go before the record is written
        a.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();

        const UpdateOutcome& o = a.outcome;
        // A station keeps trying a port that refuses it for now while the port
        // stays: one record for the first refusal, one for how it ended.
        if (s_.station && RefusedForNow(o) && stop_.load() == 0) {
            if (!refusedForNow) {
                refusedForNow = true;
                a.final = false;
                a.outcome.notes.push_back(Text(FlashText::kTriedAgainWhileThere));
                for (const std::string& note : a.outcome.notes) out_.Note(u.shown, note);
                Keep(a);
                out_.Ended(u.shown, a, true);
            }
            if (StillThereAfterAWhile(u.target, u.identity, stop_)) {
                --attempt;  // the same attempt, at last begun
                continue;
            }
            a.final = true;
            a.outcome.notes = {Text(stop_.load() != 0 ? FlashText::kStoppedBeforeOpened
                                                      : FlashText::kGoneBeforeOpened)};
            Keep(a);
            out_.Ended(u.shown, a, false);
            break;
        }
        refused = o.refusedCpuId.has_value();
        // A port that cannot be opened is not the device's fault: trying again will not help.
        const bool retrying = !o.ok && !o.cancelled && !refused && o.step != UpdateStep::kOpen &&
                              attempt <= s_.retries && stop_.load() == 0;
        const UpdateStep reached = o.step;
        const std::uint32_t pages = o.pagesAcknowledged;
        a.final = !retrying;
        if (a.final) asFarAsItGot(a);
        furthest = std::max(furthest, reached);
        mostPages = std::max(mostPages, pages);
        for (const std::string& note : a.outcome.notes) out_.Note(u.shown, note);
        if (a.final && o.ok && s_.memory) s_.memory->Written(u.identity, CpuIdText(o.cpuId));
        Keep(a, pages);
        out_.Ended(u.shown, a, retrying);
        if (!retrying) break;
        if (!WaitUnlessStopped(kRetryPause, stop_)) {
            // Stopped between attempts: the unit's last word is that it was cancelled.
            a = NewAttempt(u.target, u.id, attempt + 1);
            a.outcome.cancelled = true;
            a.outcome.pages = imagePages;
            asFarAsItGot(a);
            Keep(a);
            out_.Ended(u.shown, a, false);
            break;
        }
        out_.Retrying(u.shown, attempt + 1, s_.retries + 1);
    }
    std::lock_guard lock(m_);
    u.last = a;
    u.refused = refused;
    u.ended = true;
}

}  // namespace brennix::flash
