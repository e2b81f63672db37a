// What one request and its reply cost on a pseudo-terminal: first the bare
// kernel round trip (write 269 bytes, an echo process answers 7), then a
// whole exchange through TComIo and our own port against the simulator.
// The difference is the updater's own share of every page.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "brennix/link/ComIo.h"
#include "brennix/link/Commands.h"
#include "brennix/link/Frame.h"
#include "brennix/port/SystemPort.h"

namespace {

using Clock = std::chrono::steady_clock;

void Report(const char* what, const char* mode, std::vector<double> us) {
    char name[96];
    std::snprintf(name, sizeof name, "%s, %s", what, mode);
    std::sort(us.begin(), us.end());
    double sum = 0;
    for (double u : us) sum += u;
    std::printf("%-50s mean %6.1f us, median %6.1f us, 90%% %6.1f us\n", name, sum / us.size(),
                us[us.size() / 2], us[us.size() * 9 / 10]);
}

// Back to back, and after 25 ms of quiet as between pages: an idle processor
// (a virtual one above all) takes its time to wake up for the reply.
struct Mode {
    const char* name;
    int gapUs;
};
constexpr Mode kModes[] = {{"back to back", 0}, {"after a 25 ms pause", 25000}};
constexpr int kRoundsPerMode = 200;

void BarePty() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const pid_t echo = fork();
    if (echo == 0) {
        char buf[4096];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            poll(&p, 1, -1);
            if (read(master, buf, sizeof buf) <= 0) _exit(0);
            if (write(master, "1234567", 7) != 7) _exit(1);
        }
    }
    char request[269] = {};
    char reply[64];
    for (const Mode& mode : kModes) {
        std::vector<double> us;
        for (int i = 0; i < kRoundsPerMode; ++i) {
            if (mode.gapUs) usleep(mode.gapUs);
            const auto t0 = Clock::now();
            if (write(slave, request, sizeof request) != sizeof request) break;
            for (ssize_t got = 0; got < 7;) {
                pollfd p{slave, POLLIN, 0};
                poll(&p, 1, 1000);
                const ssize_t n = read(slave, reply, sizeof reply);
                if (n <= 0) break;
                got += n;
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        Report("bare pty round trip", mode.name, us);
    }
    kill(echo, SIGTERM);
    waitpid(echo, nullptr, 0);
    close(master);
    close(slave);
}

void ThroughTheLink(const char* portName) {
    brennix::SystemPort port;
    brennix::TComIo io(port);
    io.SetPortNameSource([&] { return std::string(portName); });
    if (const auto failed = io.OpenPort(brennix::frame::kUpdateBaud)) {
        std::printf("%s\n", failed->Message().c_str());
        return;
    }
    for (const Mode& mode : kModes) {
        std::vector<double> us;
        for (int i = 0; i < kRoundsPerMode; ++i) {
            if (mode.gapUs) usleep(mode.gapUs);
            const auto t0 = Clock::now();
            io.BeginRequest(brennix::CodeOf(brennix::Command::kIdentify));
            if (!io.Transact(200).result.ok()) {
                std::printf("the simulator did not answer\n");
                return;
            }
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        Report("exchange via TComIo and the simulator", mode.name, us);
    }
    io.ClosePort();
}

}  // namespace

int main(int argc, char** argv) {
    BarePty();
    if (argc > 1) ThroughTheLink(argv[1]);
}
