// The main window and the box on an X server, as the server has them: where
// they stand and what their captions read. Run by tests/app/on-x-server, once
// with a window manager (whose frames the windows only learn of after they
// were mapped) and once without.
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "AppTestSupport.h"

using namespace brennix::app;
using namespace brennix::app::test;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The outer rectangle of a top-level window as the server shows it: its
// window manager's frame when it has one, else the window itself.
class Server {
public:
    Server() : c_(xcb_connect(nullptr, nullptr)) {}
    ~Server() { xcb_disconnect(c_); }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Ok() const { return !xcb_connection_has_error(c_); }

    QRect Outer(WId id) const {
        auto w = static_cast<xcb_window_t>(id);
        for (;;) {
            Reply<xcb_query_tree_reply_t> tree(
                xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
            if (!tree) return {};
            if (tree->parent == tree->root) break;
            w = tree->parent;
        }
        Reply<xcb_get_geometry_reply_t> g(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
        if (!g) return {};
        const int border = 2 * g->border_width;
        return {g->x, g->y, g->width + border, g->height + border};
    }

    // The caption a window manager shows for the window.
    QString Caption(WId id) const {
        const xcb_atom_t name = Atom("_NET_WM_NAME");
        const xcb_atom_t utf8 = Atom("UTF8_STRING");
        Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, static_cast<xcb_window_t>(id), name, utf8, 0, 1024),
            nullptr));
        if (!p) return {};
        return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(p.get())),
                                 xcb_get_property_value_length(p.get()));
    }

    // Whether a window manager runs (it names itself on the root window).
    bool Managed() const {
        const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
        return p && xcb_get_property_value_length(p.get()) == 4;
    }

private:
    xcb_atom_t Atom(const char* name) const {
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(qstrlen(name)), name), nullptr));
        return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    xcb_connection_t* c_;
};

// The window's outer rectangle once the window manager has framed and placed
// it: the same twice in a row, a little apart.
QRect Settled(const Server& x, QWidget& w) {
    QRect last;
    for (int k = 0; k < 100; ++k) {
        QTest::qWait(30);
        const QRect now = x.Outer(w.winId());
        if (now == last && now.isValid() && (!x.Managed() || now.size() != w.size())) return now;
        last = now;
    }
    return last;
}

// Shows the main window; its frame once the window manager has placed it.
QRect ShownMain(const Server& x, TApp& app) {
    app.Main.show();
    if (!QTest::qWaitForWindowExposed(&app.Main)) return {};
    return Settled(x, app.Main);
}

QString Text(QRect r) {
    return QString("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class XServerTest : public QObject {
    Q_OBJECT

    Server x_;

private slots:
    void initTestCase() {
        QVERIFY2(QGuiApplication::platformName() == "xcb",
                 "run by tests/app/on-x-server, on an X server");
        QVERIFY(x_.Ok());
        const bool wanted = qEnvironmentVariable("BRENNIX_EXPECT_WM") == "1";
        QCOMPARE(x_.Managed(), wanted);
    }

    void theMainWindowsFrameIsCentredOnTheScreen() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image));
        const QRect main = ShownMain(x_, app);
        QVERIFY(main.isValid());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(main.topLeft(), QPoint(screen.left() + (screen.width() - main.width()) / 2,
                                        screen.top() + (screen.height() - main.height()) / 2));
    }

    // The first call and the second alike, the frame that a window manager
    // gives the box included.
    void theBoxsFrameIsCentredOverTheMainWindowsOnEveryCall() {
        const auto image = MakeImage(1, 4);
        TApp app(QuietSetup(image));
        const QRect main = ShownMain(x_, app);
        QVERIFY(main.isValid());
        for (int call = 1; call <= 2; ++call) {
            QRect box;
            OnNextBox(app.MsgBox, [&] {
                box = Settled(x_, app.MsgBox);
                Press(app.MsgBox, "But1");
            });
            app.MsgBox.ShowBox("Brennix not found!", msgbox::kError, "Error", msgbox::kButClose,
                               false);
            const QRect expected(QPoint(main.left() + (main.width() - 280) / 2,
                                        main.top() + (main.height() - 120) / 2),
                                 QSize(280, 120));
            QVERIFY2(box == expected, qPrintable(QString("call %1: the box's frame is %2, not %3")
                                                     .arg(call)
                                                     .arg(Text(box), Text(expected))));
        }
    }

    // The application's title is the main window's caption, once; every
    // other window shows its own caption alone.
    void captionsReadAsTheWindowsHaveThem() {
        const auto image = MakeImage(1, 10);
        TApp app(QuietSetup(image));
        app.Main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.Main));
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString("Brennix-Update v1.A"));
        QTRY_COMPARE(x_.Caption(app.Main.winId()), QString("Brennix-Update v1.A"));
        for (const QString& caption : {QString("Error"), QString("Warning")}) {
            QString shown;
            OnNextBox(app.MsgBox, [&] {
                Settled(x_, app.MsgBox);
                shown = x_.Caption(app.MsgBox.winId());
                Press(app.MsgBox, "But1");
            });
            app.MsgBox.ShowBox("Brennix not found!", msgbox::kError, caption, msgbox::kButClose,
                               false);
            QCOMPARE(shown, caption);
        }
        app.Debug.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app.Debug));
        QTRY_COMPARE(x_.Caption(app.Debug.winId()), QString("Debug"));
    }
};

QTEST_MAIN(XServerTest)
#include "XServerTest_x11.moc"
