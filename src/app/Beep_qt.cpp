#include <QApplication>

#include "Beep.h"

namespace brennix::app {

// No separate error sound here: the window system's bell.
void ErrorBeep() { QApplication::beep(); }

}  // namespace brennix::app
