#pragma once
// Shared by the GUI tests: images with chosen headers, a window setup that
// leaves the machine alone, and answering the modal message box.
#include <QObject>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "brennix/app/App.h"
#include "brennix/app/MessageBox.h"
#include "brennix/pack/Packer.h"

namespace brennix::app::test {

inline std::vector<std::uint8_t> MakeImage(std::uint8_t major, std::uint8_t minor,
                                           std::size_t size = 3000, std::uint32_t tag = 0x20261215,
                                           const std::string& infoCp1252 = "Test firmware") {
    return pack::BuildImage(pack::SampleFirmware(size, 7), {major, minor}, tag, infoCp1252);
}

// A port list of these names, each with what `facts` knows of it.
inline PortListing Listing(const std::vector<std::string>& names,
                           const std::vector<PortFacts>& facts = {},
                           ListRead read = ListRead::kWhole) {
    PortListing listing;
    listing.read = read;
    for (const std::string& name : names) {
        const auto known = std::find_if(facts.begin(), facts.end(),
                                        [&](const PortFacts& f) { return f.name == name; });
        PortFacts bare;
        bare.name = name;
        listing.ports.push_back(known != facts.end() ? *known : bare);
    }
    return listing;
}

// No system ports and no probing for the development environment.
inline MainSetup QuietSetup(std::span<const std::uint8_t> block,
                            std::vector<std::string> ports = {}) {
    MainSetup s;
    s.imageBlock = block;
    s.ports = [ports] { return Listing(ports); };
    s.publish.windowClassExists = [](const QString&) { return false; };
    return s;
}

template <class T>
T* Control(QWidget& window, const char* name) {
    T* w = window.findChild<T*>(name);
    if (!w) qFatal("no control %s", name);
    return w;
}

// Runs `whileShown` once the next box is up and waiting (inside its modal
// loop). It is expected to close the box; if it does not, the box is closed
// with result -1 so that a failing test cannot hang.
inline void OnNextBox(TMsgBox& box, std::function<void()> whileShown) {
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        &box, &TMsgBox::shown, &box,
        [&box, connection, whileShown] {
            QObject::disconnect(*connection);
            whileShown();
            if (box.isVisible()) box.done(-1);
        },
        Qt::QueuedConnection);
}

inline void Press(TMsgBox& box, const char* button) {
    if (auto* b = box.findChild<QPushButton*>(button)) QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace brennix::app::test
