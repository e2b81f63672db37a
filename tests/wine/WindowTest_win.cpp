// The window as a Windows program, under Wine on an X server: the system's
// port list (the registry's), our own Windows port on a Wine COM port to the
// simulator, and the keyboard. run-sim-update starts the simulator and says
// which case to run; without it every case skips.
#include <windows.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "AppTestSupport.h"
#include "brennix/app/App.h"
#include "brennix/app/Widgets.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/update/Image.h"

using namespace brennix;
using namespace brennix::app;
using namespace brennix::app::test;

namespace {

// The case run-sim-update asks for ("update", "silent", "keyboard" or
// "pulled"), the port, and where pictures of the window go.
QString Wanted() { return qEnvironmentVariable("BRENNIX_WINE_WINDOW_CASE"); }
QString PortName() { return qEnvironmentVariable("BRENNIX_WINE_PORT"); }

void Picture(QWidget& widget, const char* name) {
    const QString dir = qEnvironmentVariable("BRENNIX_WINE_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    widget.grab().save(dir + "/" + name + ".png");
}

QString Status(TMain& main) { return Control<TStatusBar>(main, "sBar")->PanelText(0); }

// What Windows itself has of a window: its caption, and its rectangle with the frame.
QString NativeCaption(QWidget& window) {
    wchar_t text[256] = {};
    GetWindowTextW(reinterpret_cast<HWND>(window.winId()), text, 256);
    return QString::fromWCharArray(text);
}
QRect NativeOuter(QWidget& window) {
    RECT r{};
    GetWindowRect(reinterpret_cast<HWND>(window.winId()), &r);
    return {QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top)};
}

}  // namespace

class WineWindow : public QObject {
    Q_OBJECT

private:
    // The window as the program makes it: the embedded image, the system's
    // ports, our own port.
    std::unique_ptr<TApp> Start() {
        MainSetup setup;
        setup.imageBlock = EmbeddedImageBlock();
        auto app = std::make_unique<TApp>(std::move(setup));
        app->Main.show();
        if (!QTest::qWaitForWindowExposed(&app->Main, 20000)) return nullptr;
        return app;
    }

    // Selects the port in the list and presses START UPDATE with the keyboard.
    bool StartWithTheKeyboard(TApp& app) {
        auto* ports = Control<QComboBox>(app.Main, "cbPort");
        const int at = ports->findText(PortName());
        if (at < 0) return false;
        ports->setCurrentIndex(at);
        auto* start = Control<QPushButton>(app.Main, "ButStart");
        start->setFocus(Qt::TabFocusReason);
        app.Main.activateWindow();
        QTest::keyClick(start, Qt::Key_Space);
        return true;
    }

private slots:
    void initTestCase() {
        if (PortName().isEmpty() || Wanted().isEmpty()) {
            QSKIP("run-sim-update runs these against the simulator");
        }
    }

    void updatesTheDeviceOnTheComPort() {
        if (Wanted() != "update") QSKIP("another case was asked for");
        auto app = Start();
        QVERIFY(app);
        const auto image = FirmwareImage::Load(EmbeddedImageBlock());
        QCOMPARE(app->Main.windowTitle(), QString::fromStdString(TitleText(image.Header())));
        // The application's title, as Windows shows it: once.
        QCOMPARE(NativeCaption(app->Main), QString::fromStdString(TitleText(image.Header())));
        QVERIFY2(Control<QComboBox>(app->Main, "cbPort")->findText(PortName()) >= 0,
                 "the registry's ports offer the Wine COM port");
        Picture(app->Main, "window-before");

        QVERIFY(StartWithTheKeyboard(*app));
        QVERIFY(QTest::qWaitFor([&] { return Status(app->Main) == "Update OK"; }, 120000));
        Picture(app->Main, "window-updated");
        QVERIFY(Control<QPushButton>(app->Main, "ButStart")->isEnabled());
        // An adapter whose timer the harness registered: the log window says
        // what it costs (the record carries it too).
        if (const QString timer = qEnvironmentVariable("BRENNIX_WINE_LATENCY_TIMER");
            !timer.isEmpty()) {
            QVERIFY2(app->Debug.Text().contains("latency timer is " + timer + " ms"),
                     qPrintable(app->Debug.Text()));
        }

        // The image as sent, for the harness to hold the device's flash against.
        QFile out(qEnvironmentVariable("BRENNIX_WINE_IMAGE_OUT"));
        if (!out.fileName().isEmpty()) {
            QVERIFY(out.open(QIODevice::WriteOnly));
            const auto block = EmbeddedImageBlock();
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<qint64>(image.ProgramSize()));
        }
    }

    void aDeviceThatDoesNotAnswerShowsTheBox() {
        if (Wanted() != "silent") QSKIP("another case was asked for");
        auto app = Start();
        QVERIFY(app);
        QString text;
        QString caption;
        QRect box;
        QStringList buttons;
        OnNextBox(app->MsgBox, [&] {
            text = app->MsgBox.findChild<QLabel*>("InfoLabel")->text();
            caption = NativeCaption(app->MsgBox);
            box = NativeOuter(app->MsgBox);
            for (auto* b : app->MsgBox.findChildren<QPushButton*>()) buttons << b->text();
            Picture(app->MsgBox, "box-not-found");
            Press(app->MsgBox, "But1");
        });
        QVERIFY(StartWithTheKeyboard(*app));
        QVERIFY(QTest::qWaitFor(
            [&] { return Status(app->Main) == "Select COM-Port and press START"; }, 60000));
        // The update's own words, then a paragraph of what to do.
        QCOMPARE(text.section("\n\n", 0, 0), QString("Brennix not found!"));
        QVERIFY2(text.section("\n\n", 1).startsWith("No answer from the unit: "), qPrintable(text));
        QCOMPARE(buttons, QStringList{QString::fromUtf8("Schlie\xC3\x9F"
                                                        "en")});
        // Its own caption alone, and its frame centred over the main window's
        // on this first call.
        QCOMPARE(caption, QString("Error"));
        // (Wine's frame of a tool window is a few pixels wider than the one
        // Qt reckons with; it is centred all the same.)
        const QRect main = NativeOuter(app->Main);
        QCOMPARE(box.topLeft(), QPoint(main.left() + (main.width() - box.width()) / 2,
                                       main.top() + (main.height() - box.height()) / 2));
    }

    // Under Wine's desktop, keys reach the window that Wine made active: the
    // box must be it when it is shown at the end of the update's long handler.
    // The harness presses Return (xdotool) once this program says the box is
    // up; nothing here closes it.
    void theBoxIsClosedWithReturnFromTheKeyboard() {
        if (Wanted() != "keyboard") QSKIP("another case was asked for");
        auto app = Start();
        QVERIFY(app);
        bool active = false;
        bool closedHere = false;
        QString focused;
        QTimer watch;
        QElapsedTimer shownFor;
        connect(&app->MsgBox, &TMsgBox::shown, &watch, [&] {
            shownFor.start();
            watch.start(50);
        });
        connect(&watch, &QTimer::timeout, [&] {
            active = QApplication::activeWindow() == &app->MsgBox;
            if (!active && shownFor.elapsed() < 10000) return;
            watch.stop();
            if (QWidget* f = QApplication::focusWidget()) focused = f->objectName();
            QFile up(qEnvironmentVariable("BRENNIX_WINE_BOX_SHOWN"));
            if (up.open(QIODevice::WriteOnly)) up.write(active ? "active\n" : "inactive\n");
            // A box the key did not reach is closed here, so that the case fails, not hangs.
            QTimer::singleShot(30000, &app->MsgBox, [&] {
                if (!app->MsgBox.isVisible()) return;
                closedHere = true;
                app->MsgBox.done(-1);
            });
        });
        QVERIFY(StartWithTheKeyboard(*app));
        // The box closed (by the harness's Return) and the update's failure path ended.
        QVERIFY(QTest::qWaitFor(
            [&] { return Status(app->Main) == "Select COM-Port and press START"; }, 60000));
        QVERIFY2(active, "the box was not the active window");
        QCOMPARE(focused, QString("But1"));
        QVERIFY2(!closedHere, "Return did not reach the box");
    }

    // A device that goes away during the pages: the box says so, and what the
    // device may now hold first of what to do.
    void aPulledAdapterIsReportedAsOne() {
        if (Wanted() != "pulled") QSKIP("another case was asked for");
        auto app = Start();
        QVERIFY(app);
        QString text;
        OnNextBox(app->MsgBox, [&] {
            text = app->MsgBox.findChild<QLabel*>("InfoLabel")->text();
            Picture(app->MsgBox, "box-pulled");
            Press(app->MsgBox, "But1");
        });
        QVERIFY(StartWithTheKeyboard(*app));
        QVERIFY(QTest::qWaitFor(
            [&] { return Status(app->Main) == "Select COM-Port and press START"; }, 60000));
        QVERIFY2(text.section("\n\n", 0, 0).contains("(Error: 21)\n"), qPrintable(text));
        QVERIFY2(text.section("\n\n", 0, 0).contains("The port was closed from the other end"),
                 qPrintable(text));
        QVERIFY2(text.section("\n\n", 1).startsWith("The device may now hold an incomplete image"),
                 qPrintable(text));
        QVERIFY2(text.section("\n\n", 1).replace('\n', ' ').contains("The unit went away"),
                 qPrintable(text));
    }
};

QTEST_MAIN(WineWindow)
#include "WindowTest_win.moc"
