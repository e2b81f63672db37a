#include "Line.h"

#include <chrono>
#include <memory>

#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/link/ComIo.h"
#include "brennix/link/Frame.h"
#include "brennix/port/PortList.h"
#include "brennix/port/SystemPort.h"
#include "brennix/text/Printable.h"
#include "brennix/update/Pause.h"
#include "brennix/update/Updater.h"

namespace brennix::flash {
namespace {

using SteadyClock = std::chrono::steady_clock;
constexpr auto kRetryPause = std::chrono::milliseconds(500);
constexpr auto kStopCheck = std::chrono::milliseconds(20);

class UnitHooks final : public UpdateHooks, public LinkObserver {
public:
    UnitHooks(Output& out, int shown, const std::atomic<int>& stop)
        : out_(out), shown_(shown), stop_(stop) {}

    void ProgressMax(int max) override {
        total_ = static_cast<std::uint32_t>(max);
        out_.Progress(shown_, 0, total_);
    }
    void PageWritten(int position) override {
        out_.Progress(shown_, static_cast<std::uint32_t>(position), total_);
    }
    bool StopRequested() override { return stop_.load() != 0; }
    void FrameSent(std::span<const std::uint8_t> frame) override {
        out_.Trace(shown_, "> " + frame::Hex(frame));
    }
    void FrameReceived(std::span<const std::uint8_t> bytes, const LinkResult& result) override {
        out_.Trace(shown_, "< " + frame::Hex(bytes) + "  [" + TraceResult(result) + "]");
    }

private:
    Output& out_;
    int shown_;
    const std::atomic<int>& stop_;
    std::uint32_t total_ = 0;
};

// The pause before another attempt; false when a stop came during it.
bool PauseBeforeRetry(const std::atomic<int>& stop) {
    const auto until = SteadyClock::now() + kRetryPause;
    while (SteadyClock::now() < until) {
        if (stop.load() != 0) return false;
        PauseUntil(std::min(until, SteadyClock::now() + kStopCheck));
    }
    return stop.load() == 0;
}

}  // namespace

Line::Line(const FirmwareImage& image, const LineSettings& settings, const std::atomic<int>& stop,
           Output& output)
    : image_(image), s_(settings), stop_(stop), out_(output) {}

Line::~Line() { Finish(); }

void Line::Start(const Target& target) {
    auto unit = std::make_unique<Unit>();
    unit->target = target;
    const std::string shown = target.label.empty() ? target.port : target.label + " " + target.port;
    unit->shown = out_.AddUnit(shown);
    Unit& u = *unit;
    {
        std::lock_guard lock(m_);
        units_.push_back(std::move(unit));
    }
    u.thread = std::thread([this, &u] { RunUnit(u); });
}

int Line::Running() const {
    std::lock_guard lock(m_);
    int n = 0;
    for (const auto& u : units_) n += u->ended ? 0 : 1;
    return n;
}

bool Line::IsRunning(const std::string& port) const {
    std::lock_guard lock(m_);
    for (const auto& u : units_) {
        if (!u->ended && u->target.port == port) return true;
    }
    return false;
}

std::vector<Attempt> Line::Ended() const {
    std::lock_guard lock(m_);
    std::vector<Attempt> out;
    for (const auto& u : units_) {
        if (u->ended) out.push_back(u->last);
    }
    return out;
}

std::vector<Attempt> Line::Finish() {
    std::vector<Unit*> all;
    {
        std::lock_guard lock(m_);
        for (auto& u : units_) all.push_back(u.get());
    }
    for (Unit* u : all) {
        if (u->thread.joinable()) u->thread.join();
    }
    std::vector<Attempt> finals;
    for (Unit* u : all) finals.push_back(u->last);
    return finals;
}

// The record goes to the log first, whole and on disk, before the unit goes
// on; standard output gets it through the writer, which never holds a unit up.
void Line::Keep(const Attempt& attempt) {
    const QByteArray json = JsonRecord(attempt, s_.image, s_.run);
    if (s_.logFd >= 0) {
        std::optional<std::string> failure = AppendWhole(s_.logFd, (json + '\n').toStdString());
        if (!failure && !SyncToDisk(s_.logFd)) failure = "it could not be put on the disk";
        if (failure) {
            logFailed_ = true;
            if (!logFailureTold_.exchange(true)) {
                out_.Error("brennix-flash: cannot write the log " + Printable(s_.logName) + ": " +
                           *failure);
            }
        }
    }
    out_.Record(json);
}

void Line::RunUnit(Unit& u) {
    Attempt a;
    for (int attempt = 1;; ++attempt) {
        out_.Begin(u.shown);
        a = Attempt{u.target.port,  attempt, {}, QDateTime::currentDateTimeUtc(), 0,
                    u.target.label, true};
        const auto t0 = SteadyClock::now();
        {
            SystemPort serial(SystemPortNames);
            TComIo io(serial);
            io.SetPortNameSource([&] { return u.target.port; });
            UnitHooks hooks(out_, u.shown, stop_);
            if (s_.trace) io.SetObserver(&hooks);
            a.outcome = UpdateAndClose(io, image_, hooks, nullptr);
        }  // the port and its lock are let go before the record is written
        a.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();

        const UpdateOutcome& o = a.outcome;
        // A port that cannot be opened is not the device's fault: trying again will not help.
        const bool retrying = !o.ok && !o.cancelled && o.step != UpdateStep::kOpen &&
                              attempt <= s_.retries && stop_.load() == 0;
        a.final = !retrying;
        Keep(a);
        out_.Ended(u.shown, a, retrying);
        if (!retrying) break;
        if (!PauseBeforeRetry(stop_)) {
            // Stopped between attempts: the unit's last word is that it was cancelled.
            a = Attempt{u.target.port,  attempt + 1, {}, QDateTime::currentDateTimeUtc(), 0,
                        u.target.label, true};
            a.outcome.cancelled = true;
            a.outcome.pages = o.pages;
            Keep(a);
            out_.Ended(u.shown, a, false);
            break;
        }
        out_.Retrying(u.shown, attempt + 1, s_.retries + 1);
    }
    std::lock_guard lock(m_);
    u.last = a;
    u.ended = true;
}

}  // namespace brennix::flash
