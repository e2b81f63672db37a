// brennix-sim: a Brennix device on a pseudo-terminal, for trying the updater
// without hardware. See README.md.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Process.h"
#include "Pty.h"
#include "Times.h"
#include "brennix/cli/Exit.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Terminal.h"
#include "brennix/cli/Version.h"
#include "brennix/sim/Adapter.h"
#include "brennix/sim/Device.h"
#include "brennix/sim/Options.h"
#include "brennix/sim/SimTexts.h"

namespace {

using namespace brennix::sim;
namespace exit_code = brennix::exit_code;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::atomic<int> stopSignal{0};

void SayError(const std::string& line) {
    std::fprintf(stderr, "%s\n", brennix::Fill(Text(SimText::kErrorLine), {line}).c_str());
}

// A file named on the command line, opened at start so that one that must not
// be written is refused (as a usage error) before anything runs.
class NamedFile {
public:
    explicit NamedFile(std::string path) : path_(std::move(path)) {
        if (path_.empty()) return;
        brennix::OutputFile file = brennix::OpenOutputFile(path_, brennix::OutputMode::kReplace);
        if (!file) throw std::invalid_argument(file.problem);
        fd_ = file.fd;
    }
    ~NamedFile() { brennix::CloseOutputFile(fd_); }
    NamedFile(const NamedFile&) = delete;
    NamedFile& operator=(const NamedFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }

    // `failure` says which file, with blanks for its name and the system's reason.
    void Write(std::string_view bytes, SimText failure) const {
        if (const auto why = brennix::AppendWhole(fd_, bytes)) {
            throw std::runtime_error(brennix::Fill(Text(failure), {path_, *why}));
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

class Log {
public:
    explicit Log(int fd) : fd_(fd) {}

    void Write(const Event& event) {
        if (fd_ >= 0) (void)brennix::AppendWhole(fd_, FormatEvent(event) + "\n");
    }
    void Write(const std::vector<Event>& events) {
        for (const Event& e : events) Write(e);
    }
    // The adapter's timer, when there is one.
    void WriteLatency(const LatencyTimer& adapter) {
        if (fd_ < 0 || !adapter.Present()) return;
        const std::string line =
            brennix::Fill(Text(SimText::kLogLatency), {std::to_string(adapter.PeriodMs())});
        (void)brennix::AppendWhole(fd_, line + "\n");
    }

private:
    int fd_;
};

// The serving process's PID file, removed when that process ends: last, so
// that a script waiting for it to go finds the dump written. A file put in its
// place meanwhile is left alone.
class PidFile {
public:
    explicit PidFile(std::string path) : file_(std::move(path)) {}
    ~PidFile() {
        if (mine_ && file_.IsOpen() && brennix::IsSameFile(file_.Fd(), file_.Path())) {
            std::error_code ignored;
            fs::remove(file_.Path(), ignored);
        }
    }
    PidFile(const PidFile&) = delete;
    PidFile& operator=(const PidFile&) = delete;

    void Write(long pid) {
        if (file_.IsOpen()) file_.Write(std::to_string(pid) + "\n", SimText::kCannotWritePidFile);
    }
    // In the process that started a background one, which serves and removes it.
    void LeaveToOtherProcess() { mine_ = false; }

private:
    NamedFile file_;
    bool mine_ = true;
};

// The --link symlink to the port, removed at the end.
class Link {
public:
    Link(std::string path, const std::string& target) : path_(std::move(path)) {
        if (path_.empty()) return;
        if (fs::is_symlink(fs::symlink_status(path_))) {
            fs::remove(path_);
        } else if (fs::exists(fs::symlink_status(path_))) {
            throw std::runtime_error(brennix::Fill(Text(SimText::kLinkNotSymlink), {path_}));
        }
        fs::create_symlink(target, path_);
    }
    ~Link() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove(path_, ignored);
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

private:
    std::string path_;
};

struct Outgoing {
    Clock::time_point due;  // when the device sends it; an adapter may hold it longer
    std::vector<std::uint8_t> bytes;
};

// Runs until a stop signal or a vanish fault; the reason does not matter to
// the caller, both end normally.
void Serve(Device& device, Pty& pty, Log& log, LatencyTimer& adapter) {
    std::deque<Outgoing> outgoing;  // in due order: a device answers in turn
    auto lastReceived = Clock::now();
    for (;;) {
        Clock::duration timeout = kIdlePoll;
        if (!outgoing.empty()) {
            timeout =
                std::clamp<Clock::duration>(adapter.Release(outgoing.front().due) - Clock::now(),
                                            Clock::duration::zero(), kIdlePoll);
        }
        const std::vector<std::uint8_t> received = pty.Read(timeout);
        if (stopSignal.load() != 0) return;
        // The updater asks for low latency before it writes, so a reply to
        // what just came is held at the period it asked for.
        if (adapter.Refresh()) log.WriteLatency(adapter);

        // The speed is taken after the bytes arrived: the updater sets it
        // before it writes.
        device.SetLineSpeed(pty.LineSpeed());
        bool vanished = false;
        if (received.empty() && device.MidFrame() && Clock::now() - lastReceived >= kPartialFrame) {
            device.DropPartialFrame();
        }
        if (!received.empty()) {
            const auto now = Clock::now();
            lastReceived = now;
            for (Action& action : device.Feed(received)) {
                if (action.vanish) {
                    vanished = true;
                    break;
                }
                auto due = now + std::chrono::milliseconds(action.delayMs);
                if (!outgoing.empty()) due = std::max(due, outgoing.back().due);
                outgoing.push_back({due, std::move(action.bytes)});
            }
        }
        log.Write(device.TakeEvents());
        if (vanished) return;

        while (!outgoing.empty() && adapter.Release(outgoing.front().due) <= Clock::now()) {
            if (!pty.Write(outgoing.front().bytes)) {
                SayError(Text(SimText::kReplyDropped));
            }
            outgoing.pop_front();
        }
    }
}

int Run(const SimOptions& options) {
    Device device(options.device);
    const NamedFile logFile(options.logPath == "-" ? std::string() : options.logPath);
    const NamedFile dump(options.dumpPath);
    PidFile pidFile(options.pidPath);
    Log log(options.logPath == "-" ? kStandardErrorFd : logFile.Fd());

    if (options.background) {
        if (const auto word = StartInBackground()) {
            pidFile.LeaveToOtherProcess();
            if (!word->ready) {
                SayError(word->text);
                return exit_code::kFailed;
            }
            std::printf("%s\n", word->text.c_str());
            std::fflush(stdout);
            return exit_code::kOk;
        }
    }

    brennix::CatchStopSignals(stopSignal);
    brennix::TreatFileSizeLimitAsWriteError();
    // The adapter's timer runs from here on.
    LatencyTimer adapter(Clock::now(), options.latencyTimerMs, options.latencyFile);
    std::optional<Pty> pty;
    std::optional<Link> link;
    try {
        pty.emplace();
        link.emplace(options.linkPath, pty->Path());
        pidFile.Write(ProcessId());
        // The speed at start is on record before anyone can change it.
        device.SetLineSpeed(pty->LineSpeed());
        log.Write(device.TakeEvents());
        log.WriteLatency(adapter);
        if (options.background) {
            AnnounceReady(pty->Path());
        } else {
            std::printf("%s\n", pty->Path().c_str());
            std::fflush(stdout);
        }
    } catch (const std::exception& e) {
        if (!options.background) throw;
        AnnounceFailure(e.what());
        return exit_code::kFailed;
    }

    int code = exit_code::kOk;
    try {
        Serve(device, *pty, log, adapter);
        log.Write(Event{Event::Kind::kEnd, {}, pty->LineSpeed(), {}});
    } catch (const std::exception& e) {
        SayError(e.what());
        code = exit_code::kFailed;
    }
    pty->Close();
    link.reset();
    if (dump.IsOpen()) {
        const std::vector<std::uint8_t> bytes = device.Dump();
        dump.Write({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                   SimText::kCannotWriteDump);
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const auto options = ParseCommandLine(args, &error);
    if (!options) {
        SayError(error);
        std::fprintf(stderr, "%s\n", Text(SimText::kTryHelp));
        return exit_code::kUsage;
    }
    if (options->help) {
        std::fputs(Usage().c_str(), stdout);
        return exit_code::kOk;
    }
    if (options->version) {
        std::fputs(brennix::VersionText(Text(SimText::kProgram)).c_str(), stdout);
        return exit_code::kOk;
    }
    try {
        return Run(*options);
    } catch (const std::invalid_argument& e) {
        // The device's options or a file named on the command line.
        SayError(e.what());
        std::fprintf(stderr, "%s\n", Text(SimText::kTryHelp));
        return exit_code::kUsage;
    } catch (const std::exception& e) {
        SayError(e.what());
        return exit_code::kFailed;
    }
}
