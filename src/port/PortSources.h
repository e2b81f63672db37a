#pragma once

namespace brennix {

// Whether the places this system lists its serial ports in can be read at
// all: Qt's list of ports says nothing when it could not look.
bool PortSourcesReadable();

}  // namespace brennix
