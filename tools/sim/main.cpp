// brennix-sim: a Brennix device on a pseudo-terminal, for trying the updater
// without hardware. See README.md.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "brennix/config/BrennixConfig.h"
#include "brennix/sim/Device.h"
#include "brennix/sim/Options.h"
#include "Pty.h"

namespace {

using namespace brennix::sim;
using Clock = std::chrono::steady_clock;

// Often enough to log a speed change as it happens; idle wake-ups stay cheap.
constexpr int kPollMs = 15;
// The updater sends a request in one go; a part of one left this long is dead.
constexpr auto kPartialFrameTimeout = std::chrono::milliseconds(200);

class Log {
  public:
    explicit Log(const std::string& path) {
        if (path == "-") {
            file_ = stderr;
        } else if (!path.empty()) {
            file_ = std::fopen(path.c_str(), "w");
            owned_ = true;
            if (!file_) throw std::runtime_error("cannot write the log " + path);
        }
    }
    ~Log() {
        if (owned_) std::fclose(file_);
    }
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    void Write(const Event& event) {
        if (!file_) return;
        std::fprintf(file_, "%s\n", FormatEvent(event).c_str());
        std::fflush(file_);
    }
    void Write(std::vector<Event> events) {
        for (const Event& e : events) Write(e);
    }

  private:
    std::FILE* file_ = nullptr;
    bool owned_ = false;
};

struct Outgoing {
    Clock::time_point due;
    std::vector<std::uint8_t> bytes;
};

// Runs until a stop signal or a vanish fault; the reason does not matter to
// the caller, both end normally.
void Serve(Device& device, Pty& pty, Log& log) {
    std::deque<Outgoing> outgoing;  // in due order: a device answers in turn
    auto lastReceived = Clock::now();
    for (;;) {
        int timeoutMs = kPollMs;
        if (!outgoing.empty()) {
            const auto wait =
                std::chrono::ceil<std::chrono::milliseconds>(outgoing.front().due - Clock::now());
            timeoutMs = static_cast<int>(std::clamp<long long>(wait.count(), 0, kPollMs));
        }
        const std::vector<std::uint8_t> received = pty.Read(timeoutMs);
        if (StopRequested()) return;

        // The speed is taken after the bytes arrived: the updater sets it
        // before it writes.
        device.SetLineSpeed(pty.LineSpeed());
        bool vanished = false;
        if (received.empty() && device.MidFrame() &&
            Clock::now() - lastReceived >= kPartialFrameTimeout) {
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

        while (!outgoing.empty() && outgoing.front().due <= Clock::now()) {
            if (!pty.Write(outgoing.front().bytes)) {
                std::fprintf(stderr, "brennix-sim: nobody reads the port, reply dropped\n");
            }
            outgoing.pop_front();
        }
    }
}

void MakeLink(const std::filesystem::path& link, const std::string& target) {
    namespace fs = std::filesystem;
    if (fs::is_symlink(fs::symlink_status(link))) {
        fs::remove(link);
    } else if (fs::exists(fs::symlink_status(link))) {
        throw std::runtime_error("--link " + link.string() + " exists and is not a symlink");
    }
    fs::create_symlink(target, link);
}

void WriteDump(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write the dump " + path);
}

int Run(const SimOptions& options) {
    Device device(options.device);
    Log log(options.logPath);
    CatchStopSignals();
    Pty pty;
    if (!options.linkPath.empty()) MakeLink(options.linkPath, pty.Path());
    std::printf("%s\n", pty.Path().c_str());
    std::fflush(stdout);

    int code = 0;
    try {
        Serve(device, pty, log);
        log.Write(Event{Event::Kind::kEnd, {}, pty.LineSpeed(), {}});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brennix-sim: %s\n", e.what());
        code = 1;
    }
    pty.Close();
    if (!options.linkPath.empty()) {
        std::error_code ignored;
        std::filesystem::remove(options.linkPath, ignored);
    }
    if (!options.dumpPath.empty()) WriteDump(options.dumpPath, device.Dump());
    return code;
}

constexpr const char* kHint = "Try 'brennix-sim --help' for more information.";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string error;
    const auto options = ParseCommandLine(args, &error);
    if (!options) {
        std::fprintf(stderr, "brennix-sim: %s\n%s\n", error.c_str(), kHint);
        return 2;
    }
    if (options->help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (options->version) {
        std::printf("brennix-sim %s\n", brennix::config::kVersion);
        return 0;
    }
    try {
        return Run(*options);
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "brennix-sim: %s\n%s\n", e.what(), kHint);
        return 2;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "brennix-sim: %s\n", e.what());
        return 1;
    }
}
