#include "PortList.h"

#include <QDir>
#include <QSerialPortInfo>
#include <QStringList>
#include <QtGlobal>

namespace brennix {

std::vector<std::string> SystemPortNames() {
    QStringList names;
    for (const auto& info : QSerialPortInfo::availablePorts()) names << info.portName();
    const QString extra = qEnvironmentVariable("BRENNIX_EXTRA_PORTS");
    for (const auto& name : extra.split(QDir::listSeparator(), Qt::SkipEmptyParts)) {
        if (!names.contains(name)) names << name;
    }
    names.sort(Qt::CaseInsensitive);
    std::vector<std::string> out;
    for (const auto& n : names) out.push_back(n.toStdString());
    return out;
}

}  // namespace brennix
