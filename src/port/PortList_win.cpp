#include "PortListPlatform.h"
#include "brennix/port/RegistryPorts.h"

namespace brennix {

// The registry says which ports there are, and nothing more about them.
std::vector<PortFacts> PlatformPorts() {
    std::vector<PortFacts> ports;
    for (const std::string& name : RegistryPortNames()) {
        ports.push_back({name, name, {}, {}, {}, std::nullopt, std::nullopt, std::nullopt});
    }
    return ports;
}

}  // namespace brennix
