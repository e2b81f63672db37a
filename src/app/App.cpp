/*
 * Wires the main window to modules that can only be built after it.
 */
#include "brennix/app/App.h"

#include "brennix/port/PortList.h"

namespace brennix::app {

TApp::TApp(MainSetup setup)
    : Main(std::move(setup)), MsgBox(&Main), Port(SystemPortNames), ComIo(Port) {
    Main.Attach(Debug, MsgBox, ComIo);
}

}  // namespace brennix::app
