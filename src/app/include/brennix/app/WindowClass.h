#pragma once
#include <string>

namespace brennix::app {

// Whether a top-level window of this window class exists right now: by window
// class on Windows, by WM_CLASS (instance or class part) under X11, never elsewhere.
// Window classes compare without regard to ASCII case, as Windows compares them.
// No Qt here: the Windows and X11 lookups build in the Qt-free tree too.
bool TopLevelWindowClassExists(const std::string& className);

}  // namespace brennix::app
