#include <poll.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <chrono>

#include "WindowSystem.h"
#include "Xcb.h"

namespace brennix::app {

namespace {

using xcb::Atom;
using xcb::Property;
using xcb::Reply;

// A window manager tells the frame it will give a window at once; one that
// has not told within this is not waited for, and the window goes up placed
// by the closest estimate.
constexpr std::chrono::milliseconds kFrameAnswer{250};

// A window manager runs and has said that it answers frame requests.
bool ManagerAnswersRequests(xcb_connection_t* c, xcb_window_t root, xcb_atom_t request) {
    const auto check = Property(c, root, Atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 1);
    if (!check || xcb_get_property_value_length(check.get()) != 4) return false;
    // A manager that ended leaves its properties behind, not its window.
    const xcb_window_t manager =
        *static_cast<const xcb_window_t*>(xcb_get_property_value(check.get()));
    if (!Reply<xcb_get_geometry_reply_t>(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, manager), nullptr)))
        return false;
    const auto supported = Property(c, root, Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 4096);
    if (!supported) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(supported.get()));
    const int count = xcb_get_property_value_length(supported.get()) / 4;
    for (int k = 0; k < count; ++k) {
        if (atoms[k] == request) return true;
    }
    return false;
}

std::optional<QMargins> Extents(xcb_connection_t* c, xcb_window_t w, xcb_atom_t extents) {
    const auto p = Property(c, w, extents, XCB_ATOM_CARDINAL, 4);
    if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) != 16) return std::nullopt;
    // Left, right, top, bottom.
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                    static_cast<int>(v[3]));
}

// Qt's connection to the X server; none on another platform (Wayland, or
// the offscreen one, which may answer for X11 without a connection).
xcb_connection_t* QtConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

}  // namespace

std::optional<QMargins> AnnouncedFrame(const QWindow& window) {
    xcb_connection_t* qt = QtConnection();
    if (!qt) return std::nullopt;
    const auto w = static_cast<xcb_window_t>(window.winId());
    // The window and its hints reach the server before the manager is asked about it.
    xcb_flush(qt);
    const xcb::Connection conn(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = conn.get();
    if (xcb_connection_has_error(c)) return std::nullopt;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    if (!geometry) return std::nullopt;
    const xcb_window_t root = geometry->root;

    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE ||
        !ManagerAnswersRequests(c, root, request))
        return std::nullopt;

    // Our own connection hears of the answer; Qt's event mask stays as it is.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = w;
    ask.type = request;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ask));
    xcb_flush(c);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kFrameAnswer;
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const Reply<xcb_generic_event_t> event(e);
            if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) continue;
            const auto* changed = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            if (changed->window == w && changed->atom == extents) return Extents(c, w, extents);
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c)) return std::nullopt;
        pollfd pfd{xcb_get_file_descriptor(c), POLLIN, 0};
        (void)::poll(&pfd, 1, static_cast<int>(left));
    }
}

void WriteNativeCaption(QWindow& window, const QString& caption) {
    // Qt's own connection: the server takes this after what Qt wrote before.
    xcb_connection_t* c = QtConnection();
    if (!c) return;
    const QByteArray text = caption.toUtf8();
    const xcb_atom_t name = Atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(c, "UTF8_STRING");
    if (name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), name,
                        utf8, 8, static_cast<std::uint32_t>(text.size()), text.constData());
    xcb_flush(c);
}

}  // namespace brennix::app
