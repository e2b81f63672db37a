#include "Line.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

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
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Everything the ports say goes through here, one line at a time, so that
// lines of different ports never mix and the progress block stays intact.
class Console {
public:
    Console(const LineSettings& s, const ImageFacts& image)
        : s_(s),
          image_(image),
          multi_(s.ports.size() > 1),
          views_(s.ports.size()),
          started_(s.ports.size()),
          lastTenth_(s.ports.size(), -1) {
        for (std::size_t i = 0; i < s.ports.size(); ++i) views_[i].port = s.ports[i];
    }

    bool InPlace() const { return s_.terminal && !s_.json && !s_.quiet && !s_.trace; }

    void Begin(std::size_t i) {
        std::lock_guard lock(m_);
        views_[i].done = 0;
        views_[i].state.clear();
        started_[i] = SteadyClock::now();
        lastTenth_[i] = -1;
    }

    void Progress(std::size_t i, std::uint32_t done, std::uint32_t total) {
        std::lock_guard lock(m_);
        views_[i].done = done;
        views_[i].total = total;
        if (s_.json || s_.quiet || InPlace() || total == 0) return;
        const int tenth = static_cast<int>(100LL * done / total) / 10;
        if (tenth == lastTenth_[i]) return;
        lastTenth_[i] = tenth;
        Out(stdout, Prefix(i) + "Progress: " + std::to_string(tenth * 10) + "%");
    }

    void Trace(std::size_t i, const std::string& line) {
        std::lock_guard lock(m_);
        if (!s_.json) Out(stdout, Prefix(i) + line);
    }

    // Records the attempt everywhere it belongs; the log is on disk before this returns.
    void Ended(std::size_t i, const Attempt& a, bool retrying) {
        std::lock_guard lock(m_);
        const UpdateOutcome& o = a.outcome;
        views_[i].state = o.ok ? "OK" : o.cancelled ? "CANCELLED" : retrying ? "RETRY" : "FAILED";
        const QByteArray json = JsonRecord(a, image_);
        if (s_.log) {
            const bool written = s_.log->write(json + '\n') == json.size() + 1 && s_.log->flush() &&
                                 SyncToDisk(s_.log->handle());
            if (!written && !logFailed_) {
                logFailed_ = true;
                Out(stderr, "brennix-flash: cannot write the log " +
                                Printable(s_.log->fileName().toStdString()) + ": " +
                                s_.log->errorString().toStdString());
            }
        }
        if (s_.json) {
            std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        const std::string prefix = Prefix(i);
        if (!o.ok && !o.cancelled) {
            if (!s_.json && !(s_.quiet && multi_)) Out(stdout, prefix + "ERROR");
            // The reason on standard error, line by line, each escaped.
            for (const std::string& line : SplitLines(OutcomeMessage(o))) {
                Out(stderr, prefix + Printable(line));
            }
        } else if (!s_.json && !(s_.quiet && multi_)) {
            Out(stdout, prefix + (o.ok ? "Update OK" : update_text::kCancelled));
        }
        if (retrying && !s_.json && !s_.quiet) {
            Out(stdout, prefix + "Trying again (attempt " + std::to_string(a.attempt + 1) + " of " +
                            std::to_string(s_.retries + 1) + ")");
        }
    }

    void Redraw() {
        std::lock_guard lock(m_);
        if (!InPlace()) return;
        const auto now = SteadyClock::now();
        for (std::size_t i = 0; i < views_.size(); ++i) {
            // A port's clock stops when it has ended.
            if (views_[i].state.empty() || views_[i].state == "RETRY") {
                views_[i].elapsed = std::chrono::duration<double>(now - started_[i]).count();
            }
        }
        if (drawn_) std::printf("\x1b[%zuA", views_.size());
        Draw();
    }

    bool LogFailed() {
        std::lock_guard lock(m_);
        return logFailed_;
    }

private:
    std::string Prefix(std::size_t i) const { return multi_ ? Printable(s_.ports[i]) + ": " : ""; }

    // A line above the progress block: the block moves down under it.
    void Out(std::FILE* to, const std::string& line) {
        const bool redraw = InPlace() && drawn_;
        if (redraw) {
            std::printf("\x1b[%zuA\r\x1b[J", views_.size());
            std::fflush(stdout);
        }
        std::fprintf(to, "%s\n", line.c_str());
        std::fflush(to);
        if (redraw) Draw();
    }

    void Draw() {
        for (const ProgressView& v : views_) {
            std::printf("\r%s\x1b[K\n", ProgressLine(v, s_.columns).c_str());
        }
        std::fflush(stdout);
        drawn_ = true;
    }

    const LineSettings& s_;
    const ImageFacts image_;
    const bool multi_;
    std::mutex m_;
    std::vector<ProgressView> views_;
    std::vector<SteadyClock::time_point> started_;
    std::vector<int> lastTenth_;
    bool drawn_ = false;
    bool logFailed_ = false;
};

class PortHooks final : public UpdateHooks, public LinkObserver {
public:
    PortHooks(Console& console, std::size_t index, const std::atomic<int>& stop)
        : console_(console), index_(index), stop_(stop) {}

    void ProgressMax(int max) override {
        total_ = static_cast<std::uint32_t>(max);
        console_.Progress(index_, 0, total_);
    }
    void PageWritten(int position) override {
        console_.Progress(index_, static_cast<std::uint32_t>(position), total_);
    }
    bool StopRequested() override { return stop_.load() != 0; }
    void FrameSent(std::span<const std::uint8_t> frame) override {
        console_.Trace(index_, "> " + frame::Hex(frame));
    }
    void FrameReceived(std::span<const std::uint8_t> bytes, const LinkResult& result) override {
        console_.Trace(index_, "< " + frame::Hex(bytes) + "  [" + TraceResult(result) + "]");
    }

private:
    Console& console_;
    std::size_t index_;
    const std::atomic<int>& stop_;
    std::uint32_t total_ = 0;
};

Attempt RunPort(const FirmwareImage& image, const LineSettings& s, std::size_t index,
                Console& console, const std::atomic<int>& stop) {
    Attempt a;
    for (int attempt = 1;; ++attempt) {
        console.Begin(index);
        a = Attempt{s.ports[index], attempt, {}, QDateTime::currentDateTimeUtc(), 0};
        const auto t0 = SteadyClock::now();
        {
            SystemPort serial(SystemPortNames);
            TComIo io(serial);
            io.SetPortNameSource([&] { return s.ports[index]; });
            PortHooks hooks(console, index, stop);
            if (s.trace) io.SetObserver(&hooks);
            a.outcome = UpdateAndClose(io, image, hooks, nullptr);
        }  // the port and its lock are let go before the record is written
        a.seconds = std::chrono::duration<double>(SteadyClock::now() - t0).count();

        const UpdateOutcome& o = a.outcome;
        // A port that cannot be opened is not the device's fault: trying again will not help.
        const bool retrying = !o.ok && !o.cancelled && o.step != UpdateStep::kOpen &&
                              attempt <= s.retries && stop.load() == 0;
        console.Ended(index, a, retrying);
        if (!retrying) return a;
        const auto until = SteadyClock::now() + kRetryPause;
        while (SteadyClock::now() < until && stop.load() == 0) {
            PauseUntil(std::min(until, SteadyClock::now() + std::chrono::milliseconds(20)));
        }
        if (stop.load() != 0) return a;
    }
}

}  // namespace

LineResult RunLine(const FirmwareImage& image, const LineSettings& s, std::atomic<int>& stop) {
    Console console(s, FactsOf(image.Header()));
    std::vector<Attempt> finals(s.ports.size());
    std::mutex m;
    std::condition_variable cv;
    std::size_t ended = 0;

    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < s.ports.size(); ++i) {
        workers.emplace_back([&, i] {
            finals[i] = RunPort(image, s, i, console, stop);
            std::lock_guard lock(m);
            ++ended;
            cv.notify_all();
        });
    }
    {
        std::unique_lock lock(m);
        while (ended < s.ports.size()) {
            lock.unlock();
            console.Redraw();
            lock.lock();
            cv.wait_for(lock, kRedrawEvery, [&] { return ended == s.ports.size(); });
        }
    }
    for (auto& w : workers) w.join();
    console.Redraw();
    return {std::move(finals), console.LogFailed()};
}

}  // namespace brennix::flash
