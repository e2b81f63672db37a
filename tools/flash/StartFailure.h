#pragma once
// What the run cannot do without (the writers' threads, a descriptor for the
// log, memory) could not be had: the run ends before any unit is begun.
#include <stdexcept>
#include <string>

namespace brennix::flash {

class StartFailure : public std::runtime_error {
public:
    // `what`: what could not be made; `why`: the system's words, if not in `what`.
    explicit StartFailure(const std::string& what, const std::string& why = {})
        : std::runtime_error(why.empty() ? what : what + ": " + why) {}
};

}  // namespace brennix::flash
