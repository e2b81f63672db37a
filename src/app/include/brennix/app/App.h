#pragma once
// The program's four long-lived modules, created once in this order and kept
// until the program ends.
#include "brennix/app/Debug.h"
#include "brennix/app/Main.h"
#include "brennix/app/MessageBox.h"
#include "brennix/link/ComIo.h"
#include "brennix/port/SystemPort.h"

namespace brennix::app {

class TApp {
public:
    explicit TApp(MainSetup setup);
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    TMain Main;  // first: the main window
    TDebug Debug;
    TMsgBox MsgBox;
    SystemPort Port;  // the link module's port; released after the link
    TComIo ComIo;
};

}  // namespace brennix::app
