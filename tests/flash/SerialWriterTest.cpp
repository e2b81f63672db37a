// The flasher's one writer: order, drain, the failure that stops it, rounds.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "SerialWriter.h"

namespace brennix::flash {
namespace {

using Writer = SerialWriter<int>;

TEST(SerialWriter, WritesInOrderAndNothingAfterAFailure) {
    // Hooks may run on a different thread from the test, so the lists share this mutex. Declared
    // before the writer, all three outlive it.
    std::mutex m;
    std::vector<int> written;
    std::vector<std::string> told;
    // The hooks are, in order: write one item and return an error text or nothing, end a round,
    // report a failure, and have the last word. Unused ones are left empty.
    Writer w(Writer::Hooks{[&](const int& n) -> std::optional<std::string> {
                               std::lock_guard lock(m);
                               if (n == 3) return "disk full";
                               written.push_back(n);
                               return std::nullopt;
                           },
                           {},
                           [&](const std::string& why) {
                               std::lock_guard lock(m);
                               told.push_back(why);
                           },
                           {}});
    for (int n = 1; n <= 2; ++n) w.Post(n);
    // Waits until 1 and 2 have been dealt with, so that Failed is asked after real writes.
    w.Drain();
    EXPECT_FALSE(w.Failed());
    for (int n = 3; n <= 6; ++n) w.Post(n);
    w.Drain();  // returns although nothing after the failure was written
    EXPECT_TRUE(w.Failed());
    // Taken after the drain: the hooks need the same mutex, so holding it while waiting for them
    // would deadlock.
    std::lock_guard lock(m);
    EXPECT_EQ(written, (std::vector<int>{1, 2})) << "no gap: what follows a failure is not written";
    EXPECT_EQ(told, (std::vector<std::string>{"disk full"})) << "the first failure, once";
}

TEST(SerialWriter, ItemsThatDoNotWakeItWaitForTheRoundAndCloseWritesTheRest) {
    std::mutex m;
    std::vector<std::string> seen;
    const auto note = [&](std::string what) {
        std::lock_guard lock(m);
        seen.push_back(std::move(what));
    };
    {
        Writer w(Writer::Hooks{[&](const int& n) -> std::optional<std::string> {
                                   note(std::to_string(n));
                                   return std::nullopt;
                               },
                               [&] {
                                   note("round");
                                   // Asks for another round in 5 ms, so the number of rounds
                                   // depends on timing; the checks below filter rounds out instead
                                   // of counting them.
                                   return std::optional(Writer::Clock::now() +
                                                        std::chrono::milliseconds(5));
                               },
                               {},
                               [&] { note("last"); }});
        w.Post(1, false);
        w.Drain();  // a drain wakes it: the item is written, a round follows
        // Posted without a wake-up and not drained, so whatever no timed round has written by then
        // is left for closing to write.
        w.Post(2, false);
        w.Post(3, false);
    }  // closing writes what was handed over, then the last word
    std::lock_guard lock(m);
    // Stops the test before the index size() - 2 below could run out of range.
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen.back(), "last");
    std::vector<std::string> items;
    for (const std::string& s : seen) {
        if (s != "round" && s != "last") items.push_back(s);
    }
    EXPECT_EQ(items, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(seen[seen.size() - 2], "round") << "every round of items ends with the round hook";
}

}  // namespace
}  // namespace brennix::flash
