/*
 * Builds the list in one pass: the platform's ports first, then names from BRENNIX_EXTRA_PORTS
 * that are not there yet, then a latency timer reading for each, and last the sort. SystemPorts
 * and SystemPortNames cut that same result down, so each call reads the system anew. PortFactsText
 * joins what is known of one port into a line for display.
 */
#include "brennix/port/PortList.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "LatencyTimer.h"
#include "PortListPlatform.h"
#include "PortTexts.h"
#include "SystemError.h"
#include "brennix/port/SystemPort.h"
#include "brennix/text/NatCompare.h"

namespace brennix {
namespace {

#ifdef _WIN32
constexpr char kListSeparator = ';';
#else
constexpr char kListSeparator = ':';
#endif

}  // namespace

PortListing ReadSystemPorts() {
    PortListing listing = PlatformPorts();
    std::vector<PortFacts>& ports = listing.ports;
    const char* extra = std::getenv("BRENNIX_EXTRA_PORTS");
    std::string rest = extra ? extra : "";
    while (!rest.empty()) {
        // With ':' as separator, "/dev/a::/dev/b" gives "/dev/a", an empty piece that is skipped,
        // then "/dev/b". When no separator is left, the whole rest is the name and the loop ends.
        const std::size_t cut = rest.find(kListSeparator);
        const std::string name = rest.substr(0, cut);
        rest = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
        if (name.empty()) continue;
        if (std::none_of(ports.begin(), ports.end(),
                         [&](const PortFacts& p) { return p.name == name; })) {
            ports.push_back({name,
                             PortSystemLocation(name),
                             {},
                             {},
                             {},
                             std::nullopt,
                             std::nullopt,
                             std::nullopt});
        }
    }
    // Runs after the merge, so that the extra ports are asked for their timer too.
    for (PortFacts& p : ports) {
        p.latencyTimerMs = adapter::LatencyTimerMs(p.location.empty() ? p.name : p.location);
    }
    // Once, here, as every list of them shows them: COM2 before COM10.
    SortNaturally(ports, &PortFacts::name);
    return listing;
}

// Drops the read state: an empty result here no longer tells a machine without ports from a list
// that could not be read.
std::vector<PortFacts> SystemPorts() { return ReadSystemPorts().ports; }

std::vector<std::string> SystemPortNames() {
    std::vector<std::string> names;
    for (const PortFacts& p : SystemPorts()) names.push_back(p.name);
    return names;
}

std::string PortFactsText(const PortFacts& p) {
    std::vector<std::string> facts;
    if (!p.description.empty()) facts.push_back(p.description);
    if (!p.manufacturer.empty()) facts.push_back(p.manufacturer);
    if (!p.serialNumber.empty())
        facts.push_back(Fill(Text(PortText::kSerialNumber), {p.serialNumber}));
    // Shown only when both ids are known; zero padding turns 0x12 and 0xABCD into "0012:ABCD".
    if (p.vid && p.pid) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04X:%04X", static_cast<unsigned>(*p.vid),
                      static_cast<unsigned>(*p.pid));
        facts.push_back(buf);
    }
    if (p.latencyTimerMs) {
        facts.push_back(Fill(Text(PortText::kLatencyTimer), {std::to_string(*p.latencyTimerMs)}));
    }
    std::string out;
    for (const std::string& fact : facts) out += (out.empty() ? "" : ", ") + fact;
    return out;
}

}  // namespace brennix
