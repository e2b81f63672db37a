// "START UPDATE" against the simulated device on a pseudo-terminal: a whole
// update, the failures and their box, and closing the window meanwhile.
#include <sys/mount.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "AppTestSupport.h"
#include "SimDevice.h"
#include "brennix/app/Widgets.h"

using namespace brennix::app;
using namespace brennix::app::test;

namespace {

const QString kReady = "Select COM-Port and press START";
const QString kWriting = "Writing update...";
const QString kOk = "Update OK";
const QString kError = "ERROR";
const QString kClosing = QString::fromUtf16(u"Closing after the update\u2026");
constexpr std::size_t kImageSize = 3000;  // 12 pages, the last one partly beyond the image

using Simulator = brennix::test::SimDevice;

// The device's flash as the simulator wrote it when it stopped.
QByteArray StopAndDump(Simulator& sim) {
    const std::vector<std::uint8_t> bytes = sim.Dump();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// The window with the simulator's port added to the system's list, as a
// technician would start it; beeps are counted instead of sounded.
struct Rig {
    explicit Rig(const QString& port, std::vector<std::uint8_t> block = MakeImage(1, 4, kImageSize),
                 const QString& otherPort = {})
        : image(std::move(block)) {
        QString extra = port;
        if (!otherPort.isEmpty()) extra += QDir::listSeparator() + otherPort;
        qputenv("BRENNIX_EXTRA_PORTS", extra.toLocal8Bit());
        MainSetup setup;
        setup.imageBlock = image;
        setup.publish.windowClassExists = [](const QString&) { return false; };
        app = std::make_unique<TApp>(std::move(setup));
        app->MsgBox.SetBeeper([this] { ++beeps; });
        app->Main.show();
        auto* cb = Control<QComboBox>(app->Main, "cbPort");
        cb->setCurrentIndex(cb->findText(port));
        portListed = cb->currentText() == port;
        QWidget* main = &app->Main;
        QObject::connect(Control<TStatusBar>(*main, "sBar"), &TStatusBar::panelTextChanged, main,
                         [this](int panel, const QString& text) {
                             if (panel == 0) status << text;
                         });
        QObject::connect(Control<TLed>(*main, "LED1"), &TLed::litChanged, main,
                         [this](bool lit) { lamp << lit; });
        QObject::connect(Control<QProgressBar>(*main, "pBar"), &QProgressBar::valueChanged, main,
                         [this, main](int value) {
                             progress << value;
                             visibleWhileRunning << main->isVisible();
                         });
    }
    ~Rig() { qunsetenv("BRENNIX_EXTRA_PORTS"); }

    // The window in front and taking keys, with the simulator's port chosen.
    bool Ready() {
        app->Main.activateWindow();
        return portListed && QTest::qWaitForWindowActive(&app->Main);
    }

    // The whole update runs inside the click, as it does for the technician.
    void PressStart() { Button("ButStart")->click(); }
    QPushButton* Button(const char* name) { return Control<QPushButton>(app->Main, name); }
    QProgressBar* Bar() { return Control<QProgressBar>(app->Main, "pBar"); }
    bool Lit() { return Control<TLed>(app->Main, "LED1")->IsLit(); }

    // The image padded to whole pages with erased flash, as the device holds it.
    QByteArray Expected() const {
        QByteArray bytes(reinterpret_cast<const char*>(image.data()),
                         static_cast<qsizetype>(image.size()));
        return bytes + QByteArray(static_cast<qsizetype>((256 - image.size() % 256) % 256), '\xFF');
    }

    std::vector<std::uint8_t> image;
    std::unique_ptr<TApp> app;
    bool portListed = false;
    int beeps = 0;
    QStringList status;
    QList<bool> lamp;
    QList<int> progress;
    QList<bool> visibleWhileRunning;
};

}  // namespace

class UpdateFromWindowTest : public QObject {
    Q_OBJECT
    QTemporaryDir state_;  // the user's state folder, where the window keeps its records

    QList<QJsonObject> Records() {
        QFile log(state_.filePath("brennix-update/updates.jsonl"));
        QList<QJsonObject> records;
        if (!log.open(QIODevice::ReadOnly)) return records;
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.isEmpty()) records << QJsonDocument::fromJson(line).object();
        }
        return records;
    }

private slots:
    void initTestCase() {
        QVERIFY(state_.isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(state_.path()));
    }

    // Proof of what was done: a record per update in the user's own log, the
    // failure after a close request included, though its box closes itself.
    void everyUpdateLeavesItsRecord() {
        QFile::remove(state_.filePath("brennix-update/updates.jsonl"));
        {
            Simulator sim;
            Rig rig(sim.Port());
            QVERIFY(rig.portListed);
            rig.PressStart();
            QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
            QVERIFY2(rig.app->Debug.Text().contains(
                         QDir::toNativeSeparators(state_.filePath("brennix-update/updates.jsonl"))),
                     qPrintable(rig.app->Debug.Text()));
            const QList<QJsonObject> records = Records();
            QCOMPARE(records.size(), 1);
            const QJsonObject& good = records.front();
            QVERIFY(good["ok"].toBool());
            QCOMPARE(good["port"].toString(), sim.Port());
            QCOMPARE(good["pages"].toInt(), 12);
            QCOMPARE(good["cpu_id"].toString().size(), 8);
            QCOMPARE(good["image"].toObject()["version"].toString(), QString("1.4"));
            QCOMPARE(good["image"].toObject()["sha256"].toString().size(), 64);
            QVERIFY(good["step"].isNull());
            QVERIFY(good["message"].isNull());
            QVERIFY(!good["started"].toString().isEmpty());
        }
        Simulator sim({"F9#3:status=0xC3"});
        Rig rig(sim.Port());
        QVERIFY(rig.portListed);
        QTimer::singleShot(0, &rig.app->Main, [&] { rig.app->Main.close(); });
        rig.PressStart();
        QVERIFY(!rig.app->Main.isVisible());
        const QList<QJsonObject> records = Records();
        QCOMPARE(records.size(), 2);
        const QJsonObject& failed = records.back();
        QVERIFY(!failed["ok"].toBool(true));
        QCOMPARE(failed["step"].toString(), QString("write"));
        QCOMPARE(failed["message"].toString(), QString("Error writing Flash\nCRYPT ERROR"));
        QCOMPARE(failed["pages"].toInt(), 2);
        QVERIFY(failed["advice"].toString().contains("incomplete image"));
        QVERIFY(failed["unit"].toString() != records.front()["unit"].toString());
    }

    // A record that could not be kept is said in a box of its own once the
    // update's own flow has ended, naming the log and why, and in the log window.
    void aRecordThatCannotBeKeptIsSaidInABoxOfItsOwn_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("faults");  // the device's
        QTest::addColumn<QString>("why");         // how the reason begins or ends
        QTest::newRow("a link") << "link" << QStringList{} << "is a symbolic link";
        QTest::newRow("a folder, the update failing")
            << "folder" << QStringList{"F9#2:status=0xC3"} << "is not a regular file";
        QTest::newRow("read-only")
            << "read-only" << QStringList{}
            << (::geteuid() == 0 ? "Read-only file system" : "Permission denied");
        QTest::newRow("a full disk") << "full" << QStringList{} << "No space left on device";
    }
    void aRecordThatCannotBeKeptIsSaidInABoxOfItsOwn() {
        QFETCH(QString, fault);
        QFETCH(QStringList, faults);
        QFETCH(QString, why);
        const QString folder = state_.filePath("brennix-update");
        const QString log = folder + "/updates.jsonl";
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        bool mounted = false;
        if (fault == "link") {
            QVERIFY(QFile::link(state_.filePath("elsewhere.jsonl"), log));
        } else if (fault == "folder") {
            QVERIFY(QDir().mkpath(log));
        } else if (fault == "read-only") {
            // Root writes through any mode: a file system mounted read-only stops it.
            mounted = ::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(folder).constData(),
                                                  "tmpfs", MS_RDONLY, "size=64k") == 0;
            if (::geteuid() == 0 && !mounted) QSKIP("cannot mount a file system here");
            if (!mounted)
                QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        } else if (fault == "full") {
            if (::geteuid() != 0) QSKIP("a small file system needs root to mount");
            mounted =
                ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4k") == 0;
            if (!mounted) QSKIP("cannot mount a file system here");
            QFile full(log);
            QVERIFY(full.open(QIODevice::WriteOnly));
            full.write(QByteArray(3900, 'x').append('\n'));
        }
        const auto restore = qScopeGuard([&] {
            if (mounted) ::umount(QFile::encodeName(folder).constData());
            QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QDir(folder).removeRecursively();
        });

        Simulator sim(faults);
        Rig rig(sim.Port());
        QVERIFY(rig.portListed);
        struct Box {
            QString text, title, status;
            QStringList buttons;
        };
        QList<Box> boxes;
        const std::function<void()> take = [&] {
            TMsgBox& box = rig.app->MsgBox;
            Box b{Control<QLabel>(box, "InfoLabel")->text(),
                  box.windowTitle(),
                  Control<TStatusBar>(rig.app->Main, "sBar")->PanelText(0),
                  {}};
            for (auto* button : box.findChildren<QPushButton*>()) b.buttons << button->text();
            boxes << b;
            OnNextBox(box, take);
            Press(box, "But1");
        };
        OnNextBox(rig.app->MsgBox, take);
        rig.PressStart();

        const bool failing = !faults.isEmpty();
        QCOMPARE(boxes.size(), failing ? 2 : 1);
        if (failing) QCOMPARE(boxes.front().title, QString("Error"));
        const Box& warning = boxes.back();
        QCOMPARE(warning.title, QString("Warning"));
        QCOMPARE(warning.buttons, QStringList{QString::fromUtf8("Schlie\xC3\x9F"
                                                                "en")});
        // After the update's own flow: its status stands while the box is up.
        QCOMPARE(warning.status, failing ? kReady : kOk);
        const QString shown = QDir::toNativeSeparators(log);
        QVERIFY2(warning.text.startsWith("The record of this update could not be written to\n" +
                                         shown + "\n\n"),
                 qPrintable(warning.text));
        QVERIFY2(QString(warning.text).replace('\n', ' ').contains(why), qPrintable(warning.text));
        QVERIFY2(rig.app->Debug.Text().contains(
                     "The record of this update could not be written to " + shown),
                 qPrintable(rig.app->Debug.Text()));
        QCOMPARE(rig.beeps, failing ? 1 : 0);
    }

    void aWholeUpdateEndsInUpdateOk() {
        Simulator sim;
        Rig rig(sim.Port());
        QVERIFY(rig.portListed);
        // Posted before the press: it runs only if the update pumps the events.
        QString statusWhenPumped;
        QTimer::singleShot(0, &rig.app->Main, [&] {
            statusWhenPumped = Control<TStatusBar>(rig.app->Main, "sBar")->PanelText(0);
        });

        rig.PressStart();

        QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
        QCOMPARE(statusWhenPumped, kWriting);
        // Opened at the update speed, reopened at 9600, closed.
        QCOMPARE(rig.lamp, (QList<bool>{true, false, true, false}));
        QCOMPARE(rig.Bar()->maximum(), static_cast<int>(kImageSize));
        QCOMPARE(rig.progress.size(), 13);
        QCOMPARE(rig.progress.front(), 256);
        QCOMPARE(rig.progress[11], static_cast<int>(kImageSize));  // the last page fills the bar
        QCOMPARE(rig.progress.back(), 0);
        QVERIFY(rig.Button("ButStart")->isEnabled());
        QCOMPARE(rig.beeps, 0);
        QCOMPARE(StopAndDump(sim), rig.Expected());
    }

    // The port is left as it was found: the next press, on the same device
    // that stayed plugged in, works again, for an ordinary user too.
    void twoUpdatesInARowOnOneDevice() {
        Simulator sim;
        Rig rig(sim.Port());
        QVERIFY(rig.portListed);

        rig.PressStart();
        rig.PressStart();

        QCOMPARE(rig.status, (QStringList{kWriting, kOk, kWriting, kOk}));
        QCOMPARE(rig.beeps, 0);
        QCOMPARE(sim.Requests().count("F2"), 2);
        QCOMPARE(StopAndDump(sim), rig.Expected());
    }

    void anEmptyImageUpdatesWithoutABusyBar() {
        auto image = MakeImage(1, 4, kImageSize);
        brennix::ScrambleHeader(image, brennix::BiosHeader::Make(1, 4, 0, 0, "empty"));
        Simulator sim;
        Rig rig(sim.Port(), image);
        QVERIFY(rig.portListed);

        rig.PressStart();

        QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
        // An empty range would turn the bar into a running busy indicator.
        QVERIFY(rig.Bar()->maximum() > rig.Bar()->minimum());
        QCOMPARE(rig.Bar()->value(), 0);
        QCOMPARE(StopAndDump(sim), QByteArray());
    }

    void aFailureIsShownInTheBoxAndTheWindowIsReadyAgain_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("position");    // the bar keeps where it was
        QTest::addColumn<QString>("advice");  // how the paragraph of what to do begins
        QTest::newRow("no identify answer") << QStringList{"F2:noreply"} << "Brennix not found!"
                                            << 0 << "No answer from the unit: ";
        QTest::newRow("CPU identifier")
            << QStringList{"F5:status=0xC1"} << "Error Reading CPU-ID\nUNKNOWN FUNCTION" << 0
            << "The unit refused the image: ";
        // Once erasing began, what the device may hold now comes first.
        const QString partial =
            "The device may now hold an incomplete image: update it again before using it. ";
        QTest::newRow("second erase")
            << QStringList{"F8#2:status=0xC3"} << "Error erasing Flash\nCRYPT ERROR" << 1280
            << partial + "The unit refused the image: ";
        QTest::newRow("second write")
            << QStringList{"F9#2:status=0xC3"} << "Error writing Flash\nCRYPT ERROR" << 512
            << partial + "The unit refused the image: ";
    }
    void aFailureIsShownInTheBoxAndTheWindowIsReadyAgain() {
        QFETCH(QStringList, faults);
        QFETCH(QString, message);
        QFETCH(int, position);
        QFETCH(QString, advice);
        Simulator sim(faults);
        Rig rig(sim.Port());
        QVERIFY(rig.portListed);

        struct {
            QString text, title, status;
            QStringList buttons;
            bool lit = false, startEnabled = true;
            int beeps = 0;
        } atBox;
        OnNextBox(rig.app->MsgBox, [&] {
            TMsgBox& box = rig.app->MsgBox;
            atBox.text = Control<QLabel>(box, "InfoLabel")->text();
            atBox.title = box.windowTitle();
            for (auto* b : box.findChildren<QPushButton*>()) atBox.buttons << b->text();
            atBox.status = Control<TStatusBar>(rig.app->Main, "sBar")->PanelText(0);
            atBox.lit = rig.Lit();  // the port stays open while the box is up
            atBox.startEnabled = rig.Button("ButStart")->isEnabled();
            atBox.beeps = rig.beeps;
            Press(box, "But1");
        });

        rig.PressStart();

        // The update's own words first, then a paragraph of what to do; a
        // device whose flash was being erased or written needs the update again.
        QCOMPARE(atBox.text.section("\n\n", 0, 0), message);
        const QString paragraph = atBox.text.section("\n\n", 1);
        QVERIFY2(QString(paragraph).replace('\n', ' ').startsWith(advice), qPrintable(atBox.text));
        QCOMPARE(
            QString(paragraph).replace('\n', ' ').contains("incomplete image: update it again"),
            position > 0);
        // Broken into lines that fit a small screen: the box does not wrap.
        for (const QString& line : paragraph.split('\n'))
            QVERIFY2(line.size() <= 64, qPrintable(line));
        // Balanced: no word alone on the last line.
        QVERIFY2(paragraph.split('\n').last().contains(' '), qPrintable(paragraph));
        QCOMPARE(atBox.title, QString("Error"));
        QCOMPARE(atBox.buttons, QStringList{QString::fromUtf8("Schlie\xC3\x9F"
                                                              "en")});
        QCOMPARE(atBox.status, kError);
        QVERIFY(atBox.lit);
        QVERIFY(!atBox.startEnabled);
        QCOMPARE(atBox.beeps, 1);

        QCOMPARE(rig.status, (QStringList{kWriting, kError, kReady}));
        QVERIFY(!rig.Lit());
        QVERIFY(rig.Button("ButStart")->isEnabled());
        QCOMPARE(rig.Bar()->value(), position);
        QCOMPARE(rig.beeps, 1);
    }

    void aPortThatCannotBeOpenedFailsWithThePortsMessage() {
        Rig rig(QDir::temp().filePath("no-such-brennix-port"));
        QVERIFY(rig.portListed);
        QString text;
        OnNextBox(rig.app->MsgBox, [&] {
            text = Control<QLabel>(rig.app->MsgBox, "InfoLabel")->text();
            Press(rig.app->MsgBox, "But1");
        });
        rig.PressStart();
        QVERIFY2(text.startsWith("Unable to open com port"), qPrintable(text));
        // The second line: the system's words and the ports that do exist.
        QVERIFY2(text.section('\n', 1).startsWith("No such file or directory. Serial ports on this "
                                                  "system: "),
                 qPrintable(text));
        QCOMPARE(rig.status, (QStringList{kWriting, kError, kReady}));
        QVERIFY(rig.lamp.isEmpty());
        QVERIFY(rig.Button("ButStart")->isEnabled());
    }

    // Space on whatever has the focus, as a technician presses it: during the
    // update it must not reach EXIT, and after it START has the focus again.
    void spaceDuringAndAfterAnUpdateNeverEndsTheProgram_data() {
        QTest::addColumn<QStringList>("faults");
        QTest::newRow("update succeeds") << QStringList{};
        QTest::newRow("update fails") << QStringList{"F9#2:status=0xC3"};
    }
    void spaceDuringAndAfterAnUpdateNeverEndsTheProgram() {
        QFETCH(QStringList, faults);
        Simulator sim(faults);
        Rig rig(sim.Port());
        QVERIFY(rig.Ready());
        TMain& main = rig.app->Main;
        QTRY_COMPARE(QApplication::focusWidget(), rig.Button("ButStart"));

        QString focusDuring = "none";
        QTimer::singleShot(0, &main, [&] {
            QWidget* focus = QApplication::focusWidget();
            focusDuring = focus ? focus->objectName() : QString();
            QTest::keyClick(focus ? focus : &main, Qt::Key_Space);
        });
        QString boxText;
        if (!faults.isEmpty()) {
            OnNextBox(rig.app->MsgBox, [&] {
                boxText = Control<QLabel>(rig.app->MsgBox, "InfoLabel")->text();
                Press(rig.app->MsgBox, "But1");
            });
        }

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);

        QVERIFY2(focusDuring != "ButExit", "Space during the update pressed EXIT");
        QCOMPARE(rig.status.front(), kWriting);
        QCOMPARE(rig.status.back(), faults.isEmpty() ? kOk : kReady);
        if (!faults.isEmpty()) {
            QCOMPARE(boxText.section("\n\n", 0, 0), QString("Error writing Flash\nCRYPT ERROR"));
        }
        QVERIFY(main.isVisible());
        // The window's own focus: where its keys go whenever it is active. (After
        // a box, the offscreen platform gives no focus back to the window.)
        QCOMPARE(main.focusWidget(), rig.Button("ButStart"));
        if (faults.isEmpty()) QCOMPARE(QApplication::focusWidget(), rig.Button("ButStart"));

        // The next Space starts the next update, as at start-up.
        rig.status.clear();
        QTest::keyClick(main.focusWidget(), Qt::Key_Space);
        QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
        QVERIFY(main.isVisible());
        QCOMPARE(main.focusWidget(), rig.Button("ButStart"));
    }

    // A wheel turn over the list during the update must not change the port
    // that the update reopens at 9600.
    void thePortListStaysPutDuringTheUpdate() {
        Simulator sim;
        const QString other = QDir::temp().filePath("brennix-other-port");
        Rig rig(sim.Port(), MakeImage(1, 4, kImageSize), other);
        QVERIFY(rig.portListed);
        auto* cb = Control<QComboBox>(rig.app->Main, "cbPort");
        const int otherIndex = cb->findText(other);
        QVERIFY(otherIndex >= 0);
        // Towards the other port: up moves to the entry before, down to the one after.
        const int delta = otherIndex < cb->currentIndex() ? 120 : -120;

        bool enabledDuring = true;
        QString textAfterWheel;
        QTimer::singleShot(0, cb, [&] {
            enabledDuring = cb->isEnabled();
            const QPointF at(cb->width() / 2.0, cb->height() / 2.0);
            QWheelEvent wheel(at, cb->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(cb, &wheel);
            textAfterWheel = cb->currentText();
        });

        QString failure;  // a box here means step 9 opened another port
        OnNextBox(rig.app->MsgBox, [&] {
            failure = Control<QLabel>(rig.app->MsgBox, "InfoLabel")->text();
            Press(rig.app->MsgBox, "But1");
        });

        rig.PressStart();

        QCOMPARE(failure, QString());
        QVERIFY(!enabledDuring);
        QCOMPARE(textAfterWheel, sim.Port());
        QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
        QVERIFY(cb->isEnabled());
        QCOMPARE(cb->currentText(), sim.Port());
        QCOMPARE(StopAndDump(sim), rig.Expected());
    }

    // Return and keypad Enter on the focused START UPDATE run the update; the
    // repeats of a held key do not start another one.
    void returnOnTheFocusedStartButtonRunsTheUpdate_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void returnOnTheFocusedStartButtonRunsTheUpdate() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        Simulator sim;
        Rig rig(sim.Port());
        QVERIFY(rig.Ready());
        TMain& main = rig.app->Main;
        QTRY_COMPARE(QApplication::focusWidget(), rig.Button("ButStart"));
        QVERIFY(!rig.Button("ButStart")->isDefault());

        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key),
                        static_cast<Qt::KeyboardModifiers>(modifiers));

        QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
        QCOMPARE(main.focusWidget(), rig.Button("ButStart"));
        QKeyEvent repeat(QEvent::KeyPress, key, static_cast<Qt::KeyboardModifiers>(modifiers),
                         QString(), true);
        QApplication::sendEvent(main.focusWidget(), &repeat);
        QCOMPARE(rig.status, (QStringList{kWriting, kOk}));
        QVERIFY(main.isVisible());
        QCOMPARE(StopAndDump(sim), rig.Expected());
    }

    // However the close is asked for, the notice shows at once, the window
    // stays through the rest of the update, and the program ends after it.
    void closingDuringTheUpdateLetsItFinishThenEnds_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("close box") << "close";
        QTest::newRow("EXIT button") << "click";
        QTest::newRow("EXIT clicked with the mouse") << "mouse";
        QTest::newRow("Tab to EXIT, Return") << "keys";
    }
    void closingDuringTheUpdateLetsItFinishThenEnds() {
        QFETCH(QString, how);
        Simulator sim;
        Rig rig(sim.Port());
        QVERIFY(rig.Ready());
        TMain& main = rig.app->Main;
        auto* bar = Control<TStatusBar>(main, "sBar");
        QString statusAtRequest;
        QString statusAfterRequest;
        bool visibleAfterRequest = false;
        qsizetype progressAtRequest = -1;
        QString focusAfterTab = "ButExit";  // where the keys go during the update
        QTimer::singleShot(0, &main, [&] {
            statusAtRequest = bar->PanelText(0);
            progressAtRequest = rig.progress.size();
            if (how == "close") {
                main.close();
            } else if (how == "click") {
                rig.Button("ButExit")->click();
            } else if (how == "mouse") {
                QTest::mouseClick(rig.Button("ButExit"), Qt::LeftButton);
            } else {
                QTest::keyClick(main.focusWidget(), Qt::Key_Tab);
                focusAfterTab = main.focusWidget()->objectName();
                QTest::keyClick(main.focusWidget(), Qt::Key_Return);
            }
            statusAfterRequest = bar->PanelText(0);
            visibleAfterRequest = main.isVisible();
        });

        rig.PressStart();

        QCOMPARE(statusAtRequest, kWriting);
        QCOMPARE(focusAfterTab, QString("ButExit"));
        QCOMPARE(statusAfterRequest, kClosing);
        QVERIFY(visibleAfterRequest);
        // Pages went on after the request, with the window in view.
        QVERIFY(rig.progress.size() > progressAtRequest);
        QVERIFY(!rig.visibleWhileRunning.contains(false));
        // "Update OK" does not cover the notice.
        QCOMPARE(rig.status, (QStringList{kWriting, kClosing}));
        QCOMPARE(bar->PanelText(0), kClosing);
        QVERIFY(!main.isVisible());
        QCOMPARE(StopAndDump(sim), rig.Expected());
    }

    void aFailureAfterACloseRequestBeepsAndClosesItsBoxAtOnce() {
        Simulator sim({"F9#2:status=0xC3"});
        Rig rig(sim.Port());
        QVERIFY(rig.portListed);
        TMsgBox& box = rig.app->MsgBox;
        QSignalSpy shown(&box, &TMsgBox::shown);
        QSignalSpy finished(&box, &QDialog::finished);
        // Only if the box failed to close itself: end it with a result of its own.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, &box, [&box] { box.done(99); });
        QObject::connect(&box, &TMsgBox::shown, &watchdog, [&watchdog] { watchdog.start(30000); });
        QString statusAtBox;
        QObject::connect(&box, &TMsgBox::shown, &watchdog, [&] {
            statusAtBox = Control<TStatusBar>(rig.app->Main, "sBar")->PanelText(0);
        });
        QTimer::singleShot(0, &rig.app->Main, [&] { rig.app->Main.close(); });

        rig.PressStart();
        watchdog.stop();

        QCOMPARE(shown.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.front().front().toInt(), msgbox::kResultCancel);
        QCOMPARE(rig.beeps, 1);
        // Neither "ERROR" nor the ready text covers the notice.
        QCOMPARE(statusAtBox, kClosing);
        QCOMPARE(rig.status, (QStringList{kWriting, kClosing}));
        QVERIFY(!rig.Lit());
        QVERIFY(!rig.app->Main.isVisible());
    }
};

QTEST_MAIN(UpdateFromWindowTest)
#include "UpdateFromWindowTest.moc"
