#include <xcb/xcb.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Xcb.h"
#include "brennix/app/WindowClass.h"

namespace brennix::app {

namespace {

using xcb::Reply;

std::vector<xcb_window_t> Children(xcb_connection_t* c, xcb_window_t window) {
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    if (!tree) return {};
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    // The ids lie inside the reply, so they are copied out before it is freed.
    return {kids, kids + xcb_query_tree_children_length(tree.get())};
}

// The windows the window manager manages, however deep its frames nest them.
std::vector<xcb_window_t> ManagedClients(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t clients = xcb::Atom(c, "_NET_CLIENT_LIST", true);
    if (clients == XCB_ATOM_NONE) return {};
    const auto list = xcb::Property(c, root, clients, XCB_ATOM_WINDOW, 4096);
    if (!list || list->format != 32) return {};
    const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    return {ids, ids + xcb_get_property_value_length(list.get()) / 4};
}

// WM_CLASS holds "instance\0class\0": the class is the second part, and
// compares as it stands.
bool HasClass(xcb_connection_t* c, xcb_get_property_cookie_t cookie, std::string_view wanted) {
    Reply<xcb_get_property_reply_t> prop(xcb_get_property_reply(c, cookie, nullptr));
    if (!prop || prop->format != 8) return false;
    std::string_view value(static_cast<const char*>(xcb_get_property_value(prop.get())),
                           static_cast<size_t>(xcb_get_property_value_length(prop.get())));
    const size_t instanceEnd = value.find('\0');
    if (instanceEnd == std::string_view::npos) return false;
    value.remove_prefix(instanceEnd + 1);
    return value.substr(0, value.find('\0')) == wanted;
}

}  // namespace

bool TopLevelWindowClassExists(const std::string& wanted) {
    if (wanted.empty()) return false;
    const xcb::Connection conn(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = conn.get();
    if (xcb_connection_has_error(c)) return false;

    // Top-level windows: the managed clients, the root's children, and one
    // level below those for a window manager that reparents into frames.
    std::vector<xcb_window_t> candidates;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        const auto managed = ManagedClients(c, root);
        candidates.insert(candidates.end(), managed.begin(), managed.end());
        for (const xcb_window_t top : Children(c, root)) {
            candidates.push_back(top);
            const auto inner = Children(c, top);
            candidates.insert(candidates.end(), inner.begin(), inner.end());
        }
    }

    // All requests first, then the replies: one round trip instead of one per window.
    std::vector<xcb_get_property_cookie_t> cookies;
    cookies.reserve(candidates.size());
    for (const xcb_window_t w : candidates) {
        cookies.push_back(xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
    }
    bool found = false;
    for (const auto& cookie : cookies) {
        // Every reply is collected, also after a match, so none is left pending.
        if (HasClass(c, cookie, wanted)) found = true;
    }
    return found;
}

}  // namespace brennix::app
