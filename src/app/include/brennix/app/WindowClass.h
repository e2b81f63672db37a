#pragma once
#include <string>

namespace brennix::app {

// Whether a top-level window of this window class exists right now: by window
// class on Windows (which compares class names without regard to case), by the
// class part of WM_CLASS, exactly, under X11; never elsewhere.
// No Qt here: the Windows and X11 lookups build in the Qt-free tree too.
bool TopLevelWindowClassExists(const std::string& className);

}  // namespace brennix::app
