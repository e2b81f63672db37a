#pragma once
// The flasher's own times: the production line's and the terminal's. The
// device's and the port's are the link's (brennix/link/Timing.h).
#include <chrono>

namespace brennix::flash {

using namespace std::chrono_literals;

// A unit that failed gets this long to settle (a reset, its power) before it
// is tried again.
inline constexpr auto kRetryPause = 500ms;
// A station's port that refused to open for now (busy with another program,
// its permissions not set yet) is tried again this often while it stays.
inline constexpr auto kOpenAgainEvery = 2s;
// How often a station looks for units that came or went: far below the time
// a person takes to swap a unit, far above what the look costs.
inline constexpr auto kWatchEvery = 250ms;
// A terminal's progress block is redrawn at this pace, not at every page of
// every unit: often enough to look alive, rarely enough to cost nothing.
inline constexpr auto kRedrawEvery = 100ms;

}  // namespace brennix::flash
