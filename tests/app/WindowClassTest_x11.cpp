// The X11 lookup of a top-level window by WM_CLASS, against a private Xvfb
// server so that nothing on the developer's own display matters.
#include <xcb/xcb.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <vector>

#include "Programs.h"
#include "brennix/app/WindowClass.h"

using brennix::app::TopLevelWindowClassExists;

namespace {

// Windows made on the test server; destroyed again when the fixture goes.
class Windows {
public:
    // Borrows the connection, which must outlive this object because the destructor still sends
    // requests on it. The root is that of the server's first screen.
    explicit Windows(xcb_connection_t* c)
        : c_(c), root_(xcb_setup_roots_iterator(xcb_get_setup(c)).data->root) {}
    ~Windows() {
        // Newest first, so a child goes before its parent. Destroying a parent takes its
        // subwindows with it, and a later request for such a child would name a window that no
        // longer exists.
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) xcb_destroy_window(c_, *it);
        Sync();
    }

    xcb_window_t Root() const { return root_; }

    // A null wmClass leaves the property unset, while an empty but non-null one would set it with
    // zero bytes. The returned id can serve as the parent of a further window.
    xcb_window_t Make(xcb_window_t parent, const QByteArray& wmClass = {}) {
        const xcb_window_t w = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, parent, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (!wmClass.isNull()) {
            // Format 8 makes the length a count of bytes, so the NULs inside wmClass are sent too.
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                                static_cast<std::uint32_t>(wmClass.size()), wmClass.constData());
        }
        xcb_map_window(c_, w);
        made_.push_back(w);
        return w;
    }

    // A round trip: the server has done everything asked before it answers.
    void Sync() { free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::vector<xcb_window_t> made_;
};

using Scene = std::function<void(Windows&)>;

}  // namespace

// Lets a Scene travel through QVariant as a test data column. It has to stand at global scope,
// outside the namespace.
Q_DECLARE_METATYPE(Scene)

class WindowClassTest : public QObject {
    Q_OBJECT

    QProcess xvfb_;
    QByteArray display_;
    // Null when DISPLAY was not set at all, which cleanup tells apart from an empty value.
    QByteArray savedDisplay_;
    xcb_connection_t* c_ = nullptr;

private slots:
    void initTestCase() {
        const QString xvfb = QStandardPaths::findExecutable("Xvfb");
        if (xvfb.isEmpty()) QSKIP("Xvfb is not installed");
        // -displayfd: the server picks a free display and prints its number once it listens.
        xvfb_.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
        // Ends with a whole line to read or with the server gone. In the latter case the line read
        // below is empty and the check after it fails.
        while (xvfb_.state() != QProcess::NotRunning && !xvfb_.canReadLine()) {
            xvfb_.waitForReadyRead(30000);
        }
        const QByteArray number = xvfb_.readLine().trimmed();
        QVERIFY2(!number.isEmpty(), "Xvfb did not report its display");
        // A reported "99" and its newline become ":99".
        display_ = ":" + number;
        savedDisplay_ = qgetenv("DISPLAY");
        qputenv("DISPLAY", display_);
        c_ = xcb_connect(display_.constData(), nullptr);
        QVERIFY(!xcb_connection_has_error(c_));
    }

    void cleanupTestCase() {
        if (c_) xcb_disconnect(c_);
        if (savedDisplay_.isNull()) {
            qunsetenv("DISPLAY");
        } else {
            qputenv("DISPLAY", savedDisplay_);
        }
        xvfb_.terminate();
        xvfb_.waitForFinished();
    }

    void findsTheClassAmongTopLevelWindows_data() {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<bool>("found");
        // WM_CLASS holds the instance name, then the class name, each ended by a NUL: 10 + 1 + 11
        // + 1 = 23 bytes. Without the explicit length the array would stop at the first NUL.
        const QByteArray builder("appbuilder\0TAPPBUILDER\0", 23);
        const QByteArray xterm("xterm\0XTerm\0", 12);
        QTest::newRow("no windows") << Scene([](Windows&) {}) << false;
        QTest::newRow("other classes only") << Scene([=](Windows& w) {
            w.Make(w.Root(), xterm);
            w.Make(w.Root());
        }) << false;
        QTest::newRow("top-level window") << Scene([=](Windows& w) {
            w.Make(w.Root(), xterm);
            w.Make(w.Root(), builder);
        }) << true;
        // The inner Make runs first and yields a frame without a class; the class sits one level
        // below it, as after a window manager has reparented the client.
        QTest::newRow("reparented into a frame")
            << Scene([=](Windows& w) { w.Make(w.Make(w.Root()), builder); }) << true;
        QTest::newRow("case differs")
            << Scene([](Windows& w) { w.Make(w.Root(), QByteArray("x\0tappbuilder\0", 14)); })
            << false;
        QTest::newRow("instance name only")
            << Scene([](Windows& w) { w.Make(w.Root(), QByteArray("TAPPBUILDER\0Other\0", 19)); })
            << false;
        QTest::newRow("no class part")
            << Scene([](Windows& w) { w.Make(w.Root(), QByteArray("TAPPBUILDER", 11)); }) << false;
        QTest::newRow("class name is only a prefix")
            << Scene([](Windows& w) { w.Make(w.Root(), QByteArray("x\0TAPPBUILDER2\0", 15)); })
            << false;
        // Here the window between the frame and the match has a WM_CLASS of its own, so the match
        // belongs to the inside of another application and must not count.
        QTest::newRow("child window inside an application") << Scene([=](Windows& w) {
            const xcb_window_t frame = w.Make(w.Root());
            const xcb_window_t client = w.Make(frame, QByteArray("a\0A\0", 4));
            w.Make(client, builder);
        }) << false;
    }
    void findsTheClassAmongTopLevelWindows() {
        QFETCH(Scene, scene);
        QFETCH(bool, found);
        Windows windows(c_);
        scene(windows);
        // xcb buffers requests, so without the round trip the lookup could run before the server
        // has the scene's windows.
        windows.Sync();
        QCOMPARE(TopLevelWindowClassExists("TAPPBUILDER"), found);
    }

    // Qt takes its own options (-reverse, -style …) out of the arguments it
    // hands on; the publishing mode must count them all, as they were given.
    void theProgramCountsItsArgumentsAsGiven_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("published");
        QTest::newRow("access number alone") << QStringList{"5263340"} << true;
        QTest::newRow("Qt option before it") << QStringList{"-reverse", "5263340"} << false;
        QTest::newRow("Qt option after it") << QStringList{"5263340", "-reverse"} << false;
    }
    void theProgramCountsItsArgumentsAsGiven() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, published);
        Windows windows(c_);
        // Present in every row, so that the arguments alone decide whether anything is published.
        windows.Make(windows.Root(), QByteArray("appbuilder\0TAPPBUILDER\0", 23));
        windows.Sync();
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkdir("dist"));

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", QString::fromLatin1(display_));
        env.insert("BRENNIX_QUIT_WHEN_SHOWN", "1");
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(work.path());
        app.start(BRENNIX_UPDATE_EXE, arguments);
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 0);
        // The exit code is 0 in every row; only files in dist, below the program's working
        // directory, show that it published.
        const QStringList copies = QDir(work.filePath("dist")).entryList(QDir::Files);
        QCOMPARE(!copies.isEmpty(), published);
    }

    void noServerMeansNoWindow() {
        qputenv("DISPLAY", ":65000");
        const bool found = TopLevelWindowClassExists("TAPPBUILDER");
        // Restored before the check, since a failing QVERIFY returns at once and would leave the
        // wrong display set.
        qputenv("DISPLAY", display_);
        QVERIFY(!found);
    }
};

QTEST_MAIN(WindowClassTest)
#include "WindowClassTest_x11.moc"
