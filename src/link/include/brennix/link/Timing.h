#pragma once
// The device's and the port's times, each with why it is what it is. The
// device's waits and pauses are its firmware's; the port's are ours.
#include <chrono>
#include <cstddef>

namespace brennix::timing {

using std::chrono::milliseconds;

// The device.
// It begins every reply within this.
inline constexpr milliseconds kFirstByteWait{200};
// Once begun, it sends every further byte within this of the one before; a
// reply of the most payload (275 bytes in all) may therefore take about 55 s.
inline constexpr milliseconds kFollowByteWait{200};
// It listens at the new speed this long after the port was opened.
inline constexpr milliseconds kAfterOpen{100};
// It programs a page this long after acknowledging it.
inline constexpr milliseconds kAfterPage{25};
// The last page is programmed before the line changes speed.
inline constexpr milliseconds kBeforeIdleBaud{100};
// It settles at 9600 baud before the line is let go.
inline constexpr milliseconds kBeforeClose{100};

// The port.
// A write may take this per byte plus kWriteConstant, the serial port
// component's own budget, which a device built for it may rely on: a line that
// is held (an adapter's full buffer, flow control gone wrong) fails the write,
// never hangs it. A page write's frame of 269 bytes has 27.9 s.
inline constexpr milliseconds kWritePerByte{100};
inline constexpr milliseconds kWriteConstant{1000};
// The whole budget of one write, the same on every system.
constexpr milliseconds WriteBudget(std::size_t bytes) {
    return static_cast<int>(bytes) * kWritePerByte + kWriteConstant;
}

// Stops.
// How soon any wait (a reply, a pause between attempts, a station's idle
// look) notices that its owner wants to stop: about one page's pause.
inline constexpr milliseconds kStopCheck{25};
// A stop that comes while a reply is awaited lets that reply come first, for
// at most this long: the device may be acknowledging the page it just took,
// and a healthy one answers within a millisecond.
inline constexpr milliseconds kStopGrace = kFirstByteWait;

// The seams that count in whole milliseconds (a reply's wait, a pause the
// device needs, the system's time-outs) take a time this way.
constexpr int Ms(milliseconds time) { return static_cast<int>(time.count()); }

}  // namespace brennix::timing
