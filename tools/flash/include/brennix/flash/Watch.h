#pragma once
// Finding the ports that a station watches for.
#include <string>
#include <vector>

#include "brennix/flash/Options.h"

namespace brennix::flash {

// A shell-style match: '*', '?' and '[...]' ('!' or '^' negates, a-z ranges).
bool GlobMatch(const std::string& pattern, const std::string& text);

// The ports that match any of the patterns now, each once, with the label of
// the first pattern it matched. A glob with a '/' is matched against the
// entries of its folder (the folder itself is given plainly); one without is
// matched against the system's port names; "VID:PID" against the USB ids the
// system reports.
std::vector<Target> MatchingPorts(const std::vector<WatchPattern>& patterns);

// A line for each pattern that cannot match now: one whose label-like start
// is no label, so that the whole of it is the pattern; one whose folder does
// not exist.
std::vector<std::string> PatternWarnings(const std::vector<WatchPattern>& patterns);

}  // namespace brennix::flash
