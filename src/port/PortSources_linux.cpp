#include <dirent.h>

#include <initializer_list>

#include "PortSources.h"

namespace brennix {

// The kernel's class of terminals, and failing that the device folder, which
// Qt falls back to.
bool PortSourcesReadable() {
    for (const char* place : {"/sys/class/tty", "/dev"}) {
        if (DIR* dir = ::opendir(place)) {
            ::closedir(dir);
            return true;
        }
    }
    return false;
}

}  // namespace brennix
