#pragma once
// Small helpers for the X11 files: replies freed with their owner, a
// connection closed with it, atoms and properties by name.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace brennix::app::xcb {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, Disconnect>;

// XCB_ATOM_NONE when the server does not know the name (and `onlyIfExists`).
inline xcb_atom_t Atom(xcb_connection_t* c, const char* name, bool onlyIfExists = false) {
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c,
                              xcb_intern_atom(c, onlyIfExists ? 1 : 0,
                                              static_cast<std::uint16_t>(std::strlen(name)), name),
                              nullptr));
    return atom ? atom->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

inline Reply<xcb_get_property_reply_t> Property(xcb_connection_t* c, xcb_window_t w,
                                                xcb_atom_t name, xcb_atom_t type,
                                                std::uint32_t length) {
    return Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, length), nullptr));
}

}  // namespace brennix::app::xcb
