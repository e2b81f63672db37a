#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "brennix/update/Pause.h"

namespace brennix {
namespace {

// Never early, whatever the thread and however short the pause: a device
// that is written to before its pause is over loses the page.
TEST(Pause, NeverEndsBeforeItsDeadline) {
    const auto check = [] {
        for (int us : {0, 1, 50, 79, 80, 81, 200, 1000, 25000}) {
            const auto deadline = PauseClock::now() + std::chrono::microseconds(us);
            PauseUntil(deadline);
            EXPECT_GE(PauseClock::now(), deadline) << us << " us";
        }
        const auto start = PauseClock::now();
        PauseFor(25);
        EXPECT_GE(PauseClock::now() - start, std::chrono::milliseconds(25));
    };
    check();
    std::thread other(check);  // the timer slack is set per thread
    other.join();
    PauseUntil(PauseClock::now() - std::chrono::seconds(1));  // a deadline already past returns
}

}  // namespace
}  // namespace brennix
