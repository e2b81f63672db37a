/*
 * Queues the Windows error sound; MessageBeep returns without waiting for playback.
 */
#include <windows.h>

#include "Beep.h"

namespace brennix::app {

void ErrorBeep() { MessageBeep(MB_ICONHAND); }

}  // namespace brennix::app
