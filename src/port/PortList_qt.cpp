#include "brennix/port/PortList.h"

#include <QDir>
#include <QSerialPortInfo>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>

#include "brennix/port/RegistryPorts.h"
#include "brennix/port/SystemError.h"

namespace brennix {

namespace {

PortFacts FactsOf(const QSerialPortInfo& info) {
    PortFacts p{info.portName().toStdString(),
                info.systemLocation().toStdString(),
                info.description().toStdString(),
                info.manufacturer().toStdString(),
                info.serialNumber().toStdString(),
                std::nullopt,
                std::nullopt};
    if (info.hasVendorIdentifier()) p.vid = info.vendorIdentifier();
    if (info.hasProductIdentifier()) p.pid = info.productIdentifier();
    return p;
}

}  // namespace

std::vector<PortFacts> SystemPorts() {
    std::vector<PortFacts> ports;
    const auto known = QSerialPortInfo::availablePorts();
#ifdef BRENNIX_PORTS_FROM_REGISTRY
    // The registry decides which ports there are; Qt adds what it knows of them.
    for (const std::string& name : RegistryPortNames()) {
        const auto it = std::find_if(known.begin(), known.end(), [&](const QSerialPortInfo& info) {
            return info.portName() == QString::fromStdString(name);
        });
        ports.push_back(it != known.end() ? FactsOf(*it)
                                          : PortFacts{name, name, {}, {}, {}, std::nullopt, std::nullopt});
    }
#else
    for (const auto& info : known) ports.push_back(FactsOf(info));
#endif
    const QString extra = qEnvironmentVariable("BRENNIX_EXTRA_PORTS");
    for (const auto& name : extra.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        const std::string n = name.toStdString();
        if (std::none_of(ports.begin(), ports.end(), [&](const PortFacts& p) { return p.name == n; })) {
            ports.push_back({n, PortSystemLocation(n), {}, {}, {}, std::nullopt, std::nullopt});
        }
    }
    std::stable_sort(ports.begin(), ports.end(), [](const PortFacts& a, const PortFacts& b) {
        return QString::fromStdString(a.name).compare(QString::fromStdString(b.name),
                                                      Qt::CaseInsensitive) < 0;
    });
    return ports;
}

std::vector<std::string> SystemPortNames() {
    std::vector<std::string> names;
    for (const PortFacts& p : SystemPorts()) names.push_back(p.name);
    return names;
}

}  // namespace brennix
