#pragma once
// Every time the programs keep, in milliseconds, each with why it is what it
// is. The device's waits and pauses are its firmware's; the rest are ours.
#include <cstddef>

namespace brennix::timing {

// The device.
// It begins every reply within this.
inline constexpr int kFirstByteWaitMs = 200;
// Once begun, it sends every further byte within this of the one before; a
// reply of the most payload (275 bytes in all) may therefore take about 55 s.
inline constexpr int kFollowByteWaitMs = 200;
// It listens at the new speed this long after the port was opened.
inline constexpr int kAfterOpenMs = 100;
// It programs a page this long after acknowledging it.
inline constexpr int kAfterPageMs = 25;
// The last page is programmed before the line changes speed.
inline constexpr int kBeforeIdleBaudMs = 100;
// It settles at 9600 baud before the line is let go.
inline constexpr int kBeforeCloseMs = 100;

// The port.
// A write may take this per byte plus kWriteConstantMs, the serial port
// component's own budget, which a device built for it may rely on: a line that
// is held (an adapter's full buffer, flow control gone wrong) fails the write,
// never hangs it. A page write's frame of 269 bytes has 27.9 s.
inline constexpr int kWritePerByteMs = 100;
inline constexpr int kWriteConstantMs = 1000;
// The whole budget of one write, the same on every system.
constexpr int WriteBudgetMs(std::size_t bytes) {
    return static_cast<int>(bytes) * kWritePerByteMs + kWriteConstantMs;
}

// Stops.
// How soon any wait (a reply, a pause between attempts, a station's idle
// look) notices that its owner wants to stop: about one page's pause.
inline constexpr int kStopCheckMs = 25;
// A stop that comes while a reply is awaited lets that reply come first, for
// at most this long: the device may be acknowledging the page it just took,
// and a healthy one answers within a millisecond.
inline constexpr int kStopGraceMs = kFirstByteWaitMs;

// The production line.
// A unit that failed gets this long to settle (a reset, its power) before it
// is tried again.
inline constexpr int kRetryPauseMs = 500;
// How often a station looks for units that came or went: far below the time
// a person takes to swap a unit, far above what the look costs.
inline constexpr int kWatchEveryMs = 250;

// A terminal's progress block is redrawn at this pace, not at every page of
// every unit: often enough to look alive, rarely enough to cost nothing.
inline constexpr int kRedrawEveryMs = 100;

// The simulator.
// How often it wakes while idle: often enough to log a speed change as it happens.
inline constexpr int kSimPollMs = 15;
// The updater sends a request in one go; a part of one left this long is dead.
inline constexpr int kSimPartialFrameMs = 200;

// The window.
// A window manager tells the frame it will give a window at once; one that
// has not told within this is not waited for, and the window goes up placed
// by the closest estimate.
inline constexpr int kFrameAnswerMs = 250;

}  // namespace brennix::timing
