/*
 * Lists the ports through Qt, copying each entry into a PortFacts, and asks PortSourcesReadable
 * only when the list is empty, to tell no ports from no access.
 */
#include <QSerialPortInfo>

#include "PortListPlatform.h"
#include "PortSources.h"

namespace brennix {

PortListing PlatformPorts() {
    PortListing listing;
    std::vector<PortFacts>& ports = listing.ports;
    for (const auto& info : QSerialPortInfo::availablePorts()) {
        PortFacts p{info.portName().toStdString(),
                    info.systemLocation().toStdString(),
                    info.description().toStdString(),
                    info.manufacturer().toStdString(),
                    info.serialNumber().toStdString(),
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
        // Qt answers 0 for an id it does not have; asking first leaves the field unset instead of
        // storing 0 as an id.
        if (info.hasVendorIdentifier()) p.vid = info.vendorIdentifier();
        if (info.hasProductIdentifier()) p.pid = info.productIdentifier();
        ports.push_back(std::move(p));
    }
    // Nothing listed from places that cannot be read was not read at all.
    if (ports.empty() && !PortSourcesReadable()) listing.read = ListRead::kNone;
    return listing;
}

}  // namespace brennix
