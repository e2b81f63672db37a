#include "brennix/app/App.h"

namespace brennix::app {

TApp::TApp(MainSetup setup) : Main(std::move(setup)), MsgBox(&Main), ComIo(Port) {
    Main.Attach(Debug, MsgBox, ComIo);
}

}  // namespace brennix::app
