/*
 * Lists the ports through Qt, copying each QSerialPortInfo into a PortFacts in the order Qt gives;
 * the latency timer stays unset here and SystemPorts fills it in.
 */
#include <QSerialPortInfo>

#include "PortListPlatform.h"

namespace brennix {

std::vector<PortFacts> PlatformPorts() {
    std::vector<PortFacts> ports;
    for (const auto& info : QSerialPortInfo::availablePorts()) {
        PortFacts p{info.portName().toStdString(),
                    info.systemLocation().toStdString(),
                    info.description().toStdString(),
                    info.manufacturer().toStdString(),
                    info.serialNumber().toStdString(),
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
        // Qt returns 0 for a missing id, so without these checks an unknown id would look like a
        // real one.
        if (info.hasVendorIdentifier()) p.vid = info.vendorIdentifier();
        if (info.hasProductIdentifier()) p.pid = info.productIdentifier();
        ports.push_back(std::move(p));
    }
    return ports;
}

}  // namespace brennix
