// What a USB serial adapter does that a pseudo-terminal does not, played by a
// preloaded library in the flasher: a driver that knows low latency, and one
// that sets another speed than the one asked for.
#include <QJsonArray>

#include "FlashFixture.h"

namespace brennix::test {
namespace {

QProcessEnvironment AdapterEnvironment(const QStringList& settings) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", BRENNIX_ADAPTER_PRELOAD);
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    for (const QString& kv : settings) env.insert(kv.section('=', 0, 0), kv.section('=', 1));
    return env;
}

// Low latency is asked for at every open and the flags the driver had are
// put back at every close: at 4681728 and again at 9600.
TEST_F(SimLine, LowLatencyIsAskedForAtOpenAndPutBackAtClose) {
    const QString img = MakeImage(1000);
    const QStringList ports = StartSims({{}});
    const QString log = dir.filePath("serial.log");
    QProcess flash;
    flash.setProcessEnvironment(AdapterEnvironment({"BRENNIX_ADAPTER_LOG=" + log}));
    flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img});
    ASSERT_TRUE(flash.waitForFinished(60000));
    EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList calls = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    const QStringList onePort = {"TIOCGSERIAL flags=0x0", "TIOCSSERIAL flags=0x2000",
                                 "TIOCGSERIAL flags=0x2000", "TIOCSSERIAL flags=0x0"};
    EXPECT_EQ(calls, onePort + onePort);
    EXPECT_EQ(sims[0]->Dump(), Padded(4)) << "the update itself went through";
}

// The speed the driver reports after setting it decides: far off, the port
// is refused before the first frame; a little off, the update goes on and
// says so; close enough, nothing is said.
TEST_F(SimLine, TheSpeedTheDriverSetIsHeldAgainstTheOneAskedFor) {
    const QString img = MakeImage(1000);
    const struct {
        const char* name;
        const char* reported;
        int exitCode;
        const char* says;  // on standard error and, for a note, in the record
        bool note;
        int frames;  // requests the device saw
    } kCases[] = {
        {"fallback", "4681728:4400000", 3,
         "The driver set 4400000 baud where 4681728 was asked for: this adapter cannot run the "
         "device's speed.",
         false, 0},
        {"a little off", "4681728:4560000", 0,
         "The line runs at 4560000 baud, 2.6 % off the 4681728 asked for; the update may fail.",
         true, 7},
        {"close enough", "4681728:4600000", 0, nullptr, false, 7},
        {"idle speed off", "9600:9100", 1,
         "The driver set 9100 baud where 9600 was asked for: this adapter cannot run the "
         "device's speed.",
         false, 7},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        const QStringList ports = StartSims({{}});
        QProcess flash;
        flash.setProcessEnvironment(
            AdapterEnvironment({QString("BRENNIX_ADAPTER_SPEED=") + c.reported}));
        flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img, "--json"});
        ASSERT_TRUE(flash.waitForFinished(60000));
        EXPECT_EQ(flash.exitCode(), c.exitCode);
        const QString err = QString::fromUtf8(flash.readAllStandardError());
        const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
        ASSERT_EQ(records.size(), 1u);
        const QJsonArray notes = records[0]["notes"].toArray();
        if (c.says) {
            EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        } else {
            EXPECT_FALSE(err.contains("baud")) << err.toStdString();
        }
        if (c.note) {
            ASSERT_EQ(notes.size(), 1);
            EXPECT_EQ(notes[0].toString(), c.says);
        } else {
            EXPECT_TRUE(notes.isEmpty());
        }
        if (!c.note && c.says) {
            EXPECT_TRUE(records[0]["message"].toString().contains(c.says));
        }
        EXPECT_EQ(sims[0]->Requests().size(), c.frames);
    }
}

}  // namespace
}  // namespace brennix::test
