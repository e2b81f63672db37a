#pragma once
// The flasher against simulated devices, as a new user runs it: a real
// process on real pseudo-terminals. The including target defines
// BRENNIX_FLASH_EXE and BRENNIX_SIM_EXE.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "SimDevice.h"
#include "brennix/pack/Packer.h"
#include "brennix/update/Image.h"

namespace brennix::test {

// A bind mount of a port's node, taken away again at the end.
class BindMount {
public:
    BindMount(const QString& source, const QString& target) : target_(target.toStdString()) {
        QFile(target).open(QIODevice::WriteOnly);
        mounted_ =
            ::mount(source.toStdString().c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        why_ = mounted_ ? "" : std::strerror(errno);
    }
    ~BindMount() {
        if (mounted_) ::umount(target_.c_str());
    }
    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }

private:
    std::string target_;
    bool mounted_ = false;
    std::string why_;
};

using Bytes = std::vector<std::uint8_t>;

struct FlashRun {
    int exitCode = -1;
    QString out;
    QString err;  // only when the channels were kept apart
};

class SimFlash : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { StopSim(); }

    // Packs sample firmware of `size` bytes into an image file.
    QString MakeImage(std::size_t size) {
        image = brennix::pack::BuildImage(brennix::pack::SampleFirmware(size, 11), {3, 1},
                                          0xCAFE0001, "E2E");
        const QString path = dir.filePath("test.img");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        return path;
    }

    QString StartSim(const QStringList& faults = {}) {
        sim = std::make_unique<brennix::test::SimDevice>(faults);
        return sim->Port();
    }

    void StopSim() {
        if (sim) sim->Stop();
    }

    FlashRun Flash(const QStringList& args) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(BRENNIX_FLASH_EXE, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAll()),
                {}};
    }

    // Standard output and standard error apart, with extra environment.
    FlashRun FlashApart(const QStringList& args, const QStringList& env = {}) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.start(BRENNIX_FLASH_EXE, args);
        EXPECT_TRUE(p.waitForFinished(120000));
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // An image file whose header says what `header` says, over sample firmware.
    QString MakeCrafted(const char* name, std::size_t size, const brennix::BiosHeader& header) {
        Bytes bytes =
            brennix::pack::BuildImage(brennix::pack::SampleFirmware(size, 3), {1, 0}, 0, "");
        brennix::ScrambleHeader(bytes, header);
        return WriteFile(name, bytes);
    }
    QString WriteFile(const char* name, const Bytes& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }

    // A flasher that has really begun to write pages.
    void WaitUntilWriting(QProcess& flash) {
        for (int tries = 0; tries < 400 && sim->Requests().size() <= 6; ++tries) {
            flash.waitForFinished(25);
        }
        ASSERT_GT(sim->Requests().size(), 6) << "the update never got under way";
    }

    // Starts the flasher, stops it with `stop` once it writes pages, and waits for its end.
    void FlashStoppedWhileWriting(QProcess& flash, const QString& port, const QString& img,
                                  const std::function<void(qint64)>& stop) {
        flash.setProcessChannelMode(QProcess::MergedChannels);
        flash.start(BRENNIX_FLASH_EXE, {"--port", port, "--image", img});
        ASSERT_TRUE(flash.waitForStarted(10000));
        WaitUntilWriting(flash);
        stop(flash.processId());
        ASSERT_TRUE(flash.waitForFinished(30000));
    }

    // The simulator's log, after it has ended.
    QStringList Log() {
        StopSim();
        return sim->Log();
    }

    // Command codes of the requests that the device saw, in order.
    static QStringList Requests(const QStringList& log) {
        return brennix::test::SimDevice::Requests(log);
    }

    Bytes Dump() { return sim->Dump(); }

    QTemporaryDir dir;
    std::unique_ptr<brennix::test::SimDevice> sim;
    Bytes image;
};

// A production line: several simulated devices on their own ports at once.
class SimLine : public SimFlash {
protected:
    QStringList StartSims(const std::vector<QStringList>& faults) {
        QStringList args;
        for (const QStringList& f : faults) {
            sims.push_back(std::make_unique<brennix::test::SimDevice>(f));
            args << "--port" << sims.back()->Port();
        }
        return args;
    }
    // The JSON records on standard output, by port; anything else there fails.
    static std::vector<QJsonObject> Records(const QString& out) {
        std::vector<QJsonObject> records;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
            EXPECT_TRUE(doc.isObject()) << "not a JSON line: " << line.toStdString();
            records.push_back(doc.object());
        }
        return records;
    }
    static QJsonObject For(const std::vector<QJsonObject>& records, const QString& port,
                           int attempt = 1) {
        for (const QJsonObject& r : records) {
            if (r["port"].toString() == port && r["attempt"].toInt() == attempt) return r;
        }
        ADD_FAILURE() << "no record for " << port.toStdString() << " attempt " << attempt;
        return {};
    }
    Bytes Padded(std::size_t pages) const {
        Bytes expected = image;
        expected.resize(pages * 256, 0xFF);
        return expected;
    }

    std::vector<std::unique_ptr<brennix::test::SimDevice>> sims;
};

}  // namespace brennix::test
