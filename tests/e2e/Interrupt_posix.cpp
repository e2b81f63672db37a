#include <signal.h>

#include "Interrupt.h"

namespace brennix::test {

void SendInterrupt(qint64 pid) { ::kill(static_cast<pid_t>(pid), SIGINT); }

}  // namespace brennix::test
