#pragma once
#include <QtGlobal>

namespace brennix::test {

// What Ctrl-C does to a running program.
void SendInterrupt(qint64 pid);

}  // namespace brennix::test
