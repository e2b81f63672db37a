#pragma once

namespace brennix::app {

// The system's error sound where it has one, else its plain beep.
void ErrorBeep();

}  // namespace brennix::app
