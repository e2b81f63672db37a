#pragma once
// One thread that writes what others hand over, in the order they handed it
// over, so that nobody waits for a slow terminal, a reader that does not
// read, or the disk. A write that fails stops the writing: what comes after
// it is let go unwritten, so that what was written is all there is up to
// the failure, with nothing missing in between.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace brennix::flash {

template <typename Item>
class SerialWriter {
public:
    using Clock = std::chrono::steady_clock;
    struct Hooks {
        // Writes one item; the failure's words, if it failed.
        std::function<std::optional<std::string>(const Item&)> write;
        // After every round of items, and when the time it gave has come:
        // when to come back at the latest; nothing to wait for items alone.
        std::function<std::optional<Clock::time_point>()> round;
        // Told the words of the first failure, on the writer's thread.
        std::function<void(const std::string&)> onFailure;
        // After the last item, once closing.
        std::function<void()> last;
    };

    // Starts the thread; throws std::system_error when it cannot be made.
    explicit SerialWriter(Hooks hooks) : hooks_(std::move(hooks)), thread_([this] { Run(); }) {}
    ~SerialWriter() { Close(); }
    SerialWriter(const SerialWriter&) = delete;
    SerialWriter& operator=(const SerialWriter&) = delete;

    // Returns at once; `wake`: the writer sees to it now, otherwise at its
    // next round.
    void Post(Item item, bool wake = true) {
        {
            std::lock_guard lock(m_);
            queue_.push_back(std::move(item));
            ++posted_;
        }
        if (wake) wake_.notify_all();
    }
    // Returns once everything handed over so far is written or let go.
    void Drain() {
        std::unique_lock lock(m_);
        const std::size_t target = posted_;
        wake_.notify_all();
        drained_.wait(lock, [&] { return done_ >= target; });
    }
    // A write failed: nothing after it was written.
    bool Failed() const {
        std::lock_guard lock(m_);
        return failed_;
    }
    // Writes what is still to be written, then ends the thread.
    void Close() {
        {
            std::lock_guard lock(m_);
            closing_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    void Run() {
        std::optional<Clock::time_point> due = Clock::now();  // a first round at once
        for (;;) {
            std::deque<Item> batch;
            bool closing = false;
            {
                std::unique_lock lock(m_);
                const auto ready = [&] { return !queue_.empty() || closing_; };
                if (due) {
                    wake_.wait_until(lock, *due, ready);
                } else {
                    wake_.wait(lock, ready);
                }
                batch.swap(queue_);
                closing = closing_;
            }
            for (const Item& item : batch) Write(item);
            due = hooks_.round ? hooks_.round() : std::nullopt;
            {
                std::lock_guard lock(m_);
                done_ += batch.size();
            }
            drained_.notify_all();
            if (closing) {
                std::lock_guard lock(m_);
                if (queue_.empty()) break;
            }
        }
        if (hooks_.last) hooks_.last();
    }

    void Write(const Item& item) {
        {
            std::lock_guard lock(m_);
            if (failed_) return;
        }
        std::optional<std::string> failure = hooks_.write(item);
        if (!failure) return;
        {
            std::lock_guard lock(m_);
            failed_ = true;
        }
        if (hooks_.onFailure) hooks_.onFailure(*failure);
    }

    const Hooks hooks_;
    mutable std::mutex m_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::deque<Item> queue_;
    std::size_t posted_ = 0;
    std::size_t done_ = 0;
    bool closing_ = false;
    bool failed_ = false;
    std::thread thread_;  // last: it starts once everything above is made
};

}  // namespace brennix::flash
