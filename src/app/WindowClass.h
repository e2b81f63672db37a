#pragma once
#include <QString>

namespace brennix::app {

// Whether a top-level window of this window class exists right now: by window
// class on Windows, by WM_CLASS (instance or class part) under X11, never elsewhere.
// Window classes compare without regard to ASCII case, as Windows compares them.
bool TopLevelWindowClassExists(const QString& className);

}  // namespace brennix::app
