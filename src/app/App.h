#pragma once
// The program's four long-lived modules, created once in this order and kept
// until the program ends.
#include "ComIo.h"
#include "Debug.h"
#include "Main.h"
#include "MessageBox.h"
#include "QtSerialPort.h"

namespace brennix::app {

class TApp {
public:
    explicit TApp(MainSetup setup);
    TApp(const TApp&) = delete;
    TApp& operator=(const TApp&) = delete;

    TMain Main;  // first: the main window
    TDebug Debug;
    TMsgBox MsgBox;
    QtSerialPort Port;  // the link module's port; released after the link
    TComIo ComIo;
};

}  // namespace brennix::app
