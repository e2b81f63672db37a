// How late a 25 ms pause ends: the plain sleep against the pause with a
// deadline, and the CPU time each spends. Thousands of these make up an update.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

#include "brennix/update/Pause.h"

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
void Measure(const char* name, F pause) {
    constexpr int kRounds = 200;
    std::vector<double> late;
    const std::clock_t cpu0 = std::clock();
    const auto wall0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(25);
        pause(deadline);
        late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - deadline).count());
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    const double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    std::sort(late.begin(), late.end());
    double sum = 0;
    for (double l : late) sum += l;
    std::printf("%-22s late: mean %7.1f us, median %7.1f us, max %8.1f us; cpu %5.2f%% of wall\n",
                name, sum / kRounds, late[kRounds / 2], late.back(), 100 * cpu / wall);
}

}  // namespace

int main() {
    Measure("sleep_for(25 ms)",
            [](Clock::time_point) { std::this_thread::sleep_for(std::chrono::milliseconds(25)); });
    Measure("PauseUntil(deadline)", [](Clock::time_point d) { brennix::PauseUntil(d); });
}
