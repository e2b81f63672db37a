// The flasher against the simulated device, through a real pseudo-terminal
// and the real Qt serial port.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "Interrupt.h"
#include "Packer.h"
#include "SimDevice.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct FlashRun {
    int exitCode = -1;
    QString out;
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
                QString::fromUtf8(p.readAll())};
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

TEST_F(SimFlash, ProgramsTheImageAndReturnsTheLineTo9600) {
    const QString img = MakeImage(2000);  // eight pages, the last one partial
    const QString port = StartSim();
    ASSERT_FALSE(port.isEmpty());

    const FlashRun run = Flash({"--port", port, "--image", img});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Update OK")) << run.out.toStdString();

    Bytes expected = image;
    expected.resize(2048, 0xFF);
    EXPECT_EQ(Dump(), expected);

    const QStringList log = Log();
    EXPECT_TRUE(log.contains("speed 4681728")) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter(QRegularExpression("^end speed")).value(0), "end speed 9600");
    EXPECT_EQ(Requests(log), QStringList({"F2", "F5", "F8", "F9", "F9", "F9", "F9", "F8", "F9",
                                          "F9", "F9", "F9"}));
}

TEST_F(SimFlash, EmbeddedImageByDefaultAndTrace) {
    const QString port = StartSim();
    const FlashRun run = Flash({"--port", port, "--trace"});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression("> 1B .. 00 00 F2 0E ..\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression("< 1B .. .. 00 00 0E"))) << run.out.toStdString();
    EXPECT_FALSE(Dump().empty());
}

struct FailureCase {
    const char* name;
    QStringList faults;
    const char* message;
    const char* lastRequest;  // no request after the failing one reaches the device
};

class SimFlashFailure : public SimFlash, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SimFlashFailure, ReportsTheFailure) {
    const auto& c = GetParam();
    const QString img = MakeImage(3000);
    const QString port = StartSim(c.faults);
    const FlashRun run = Flash({"--port", port, "--image", img});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    EXPECT_TRUE(run.out.endsWith(QString("ERROR\n") + c.message + "\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Update OK"));
    const QStringList requests = Requests(Log());
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last(), c.lastRequest) << requests.join(' ').toStdString();
}

const FailureCase kFailures[] = {
    {"no_device", {"F2:noreply"}, "Brennix not found!", "F2"},
    {"cpu_id_unknown_function", {"F5:status=0xC1"}, "Error Reading CPU-ID\nUNKNOWN FUNCTION", "F5"},
    {"erase_crypt_error", {"F8:status=0xC3"}, "Error erasing Flash\nCRYPT ERROR", "F8"},
    {"write_cut_short", {"F9#3:cut=payload"}, "Error writing Flash\nRECEIVE DATA CORRUPTED", "F9"},
    {"wrong_sequence", {"F9#2:badseq"}, "Error writing Flash\nWRONG SEQUENCE", "F9"},
    {"bad_checksum", {"F8#2:badsum"}, "Error erasing Flash\nWRONG CHECKSUM", "F8"},
};

INSTANTIATE_TEST_SUITE_P(Table, SimFlashFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(SimFlash, DeviceGoingAwayReportsThePortError) {
    const QString img = MakeImage(3000);
    const QString port = StartSim({"F9#4:vanish"});
    const FlashRun run = Flash({"--port", port, "--image", img});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    // The other end hung up: the system reports no error code for that.
    EXPECT_TRUE(run.out.endsWith("ERROR\nReadFile function failed\n"
                                 "The port was closed from the other end (device unplugged or "
                                 "reset). It stopped at page 4 of 12.\n"))
        << run.out.toStdString();
}

TEST_F(SimFlash, InterruptEndsAfterTheCurrentExchange) {
    const QString img = MakeImage(20000);
    const QString port = StartSim();
    QProcess flash;
    flash.setProcessChannelMode(QProcess::MergedChannels);
    flash.start(BRENNIX_FLASH_EXE, {"--port", port, "--image", img});
    ASSERT_TRUE(flash.waitForStarted(10000));
    // Interrupt once the device has seen a few page writes.
    for (int tries = 0; tries < 200 && sim->Requests().size() <= 6; ++tries) {
        flash.waitForFinished(50);
    }
    brennix::test::SendInterrupt(flash.processId());
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 130);
    EXPECT_TRUE(flash.readAll().contains("Update cancelled"));

    // The port was let go: the next run takes it and completes.
    const FlashRun again = Flash({"--port", port, "--image", img});
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    EXPECT_LT(Requests(Log()).size(), 2 * (2 + 20 + 79)) << "the first run stopped early";
}

TEST_F(SimFlash, PortThatDoesNotExist) {
    const FlashRun run = Flash({"--port", dir.filePath("no-such-port")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("ERROR\nUnable to open com port (Error: 2)\n"
                                 "No such file or directory. Serial ports on this system:"))
        << run.out.toStdString();
}

TEST_F(SimFlash, BadUsageAndBadImageExitWithTwo) {
    QFile f(dir.filePath("short.img"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(100, 'x'));
    f.close();
    EXPECT_EQ(Flash({"--image", f.fileName(), "--port", "x"}).exitCode, 2);
    EXPECT_EQ(Flash({"--bogus"}).exitCode, 2);
    EXPECT_EQ(Flash({}).exitCode, 2);
}

}  // namespace
