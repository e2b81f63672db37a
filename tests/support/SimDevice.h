#pragma once
// brennix-sim as a child process, for tests that talk to it through a real
// pseudo-terminal. The including target defines BRENNIX_SIM_EXE.
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

#include "Programs.h"

namespace brennix::test {

class SimDevice {
public:
    // `link`: also a symlink to the port, another name for it; `extra`: more
    // of the simulator's options (--cpu-id …).
    explicit SimDevice(const QStringList& faults = {}, const QString& link = {},
                       const QStringList& extra = {}) {
        QStringList args = {"--log", dir_.filePath("sim.log"), "--dump",
                            dir_.filePath("flash.bin")};
        for (const auto& f : faults) args << "--fault" << f;
        if (!link.isEmpty()) args << "--link" << link;
        args << extra;
        process_.start(BRENNIX_SIM_EXE, args);
        if (process_.waitForStarted(10000)) {
            while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
            }
            port_ = QString::fromUtf8(process_.readLine()).trimmed();
        }
    }
    ~SimDevice() { Stop(); }
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    const QString& Port() const { return port_; }
    // Waits for the simulator to end by itself (a vanish fault).
    bool WaitForEnd(int ms) { return process_.waitForFinished(ms); }

    void Stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(10000)) process_.kill();
    }

    // Its log as far as written; the whole of it once stopped.
    QStringList Log() const {
        QFile f(dir_.filePath("sim.log"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Command codes of the requests the device acted on, in order.
    QStringList Requests() const { return Requests(Log()); }
    static QStringList Requests(const QStringList& log) {
        QStringList out;
        for (const auto& line : log) {
            if (line.startsWith("rx ")) out << line.split(' ').value(5);
        }
        return out;
    }

    std::vector<std::uint8_t> Dump() {
        Stop();
        QFile f(dir_.filePath("flash.bin"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray d = f.readAll();
        return {d.begin(), d.end()};
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    QString port_;
};

}  // namespace brennix::test
