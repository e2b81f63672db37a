#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brennix {

// What the system knows of a serial port; empty where it knows nothing.
struct PortFacts {
    std::string name;      // as OpenPort takes it
    std::string location;  // the system's path of the device
    std::string description;
    std::string manufacturer;
    std::string serialNumber;
    std::optional<std::uint16_t> vid;
    std::optional<std::uint16_t> pid;
    std::optional<int> latencyTimerMs;  // a USB adapter's, where the system shows it
};

// How far the system's own list of ports could be read.
enum class ListRead {
    kWhole,
    kPartWay,  // it stopped part-way: the ports are those read before
    kNone,     // it could not be read at all: the ports say nothing of the system's
};

struct PortListing {
    std::vector<PortFacts> ports;
    ListRead read = ListRead::kWhole;
};

// The system's serial ports plus the names listed in the environment variable
// BRENNIX_EXTRA_PORTS (separated like PATH) for virtual ports that the system
// does not list, in natural order (COM2 before COM10); and whether
// the system's list could be read.
PortListing ReadSystemPorts();

// The ports of ReadSystemPorts(), as far as they could be read.
std::vector<PortFacts> SystemPorts();

// What the system knows of the port besides its name, for people:
// "FT232R USB UART, FTDI, serial A50285BI, 0403:6001, latency timer 16 ms";
// empty when it knows nothing.
std::string PortFactsText(const PortFacts& port);

// The names of SystemPorts(), in the same order.
std::vector<std::string> SystemPortNames();

}  // namespace brennix
