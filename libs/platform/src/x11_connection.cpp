/*
 * Opens an xcb connection, finds the chosen screen with its root window, and wraps the round trips
 * for atoms, monitors and the framebuffer size. The constructor reports no error itself: a failed
 * connect or a missing screen leaves screen_ null, and ok turns that into false. RandR 1.5 support
 * is settled once while connecting, and query_monitors refuses to ask without it. Replies are held
 * in Reply, so early returns free them too.
 */
#include "x11_connection.hpp"

#include <cstring>

namespace quor::platform::x11 {

Connection::Connection(const std::string& display) {
    int screen_number = 0;
    // xcb_connect returns an object even when it fails, so failure shows only through
    // xcb_connection_has_error, and the destructor still has to disconnect it.
    conn_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
    if (xcb_connection_has_error(conn_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
    // For ":0.1" screen_number is 1, so the iterator moves one step. If the screens run out, rem
    // is 0 and no screen is taken.
    for (int i = 0; it.rem && i < screen_number; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    screen_ = it.data;
    root_ = screen_->root;
    const auto* ext = xcb_get_extension_data(conn_, &xcb_randr_id);
    if (ext && ext->present) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(conn_, xcb_randr_query_version(conn_, 1, 5), nullptr));
        // The server may answer with a lower version than the one asked for: 1.4 is refused, 1.5
        // and 2.0 are accepted.
        randr_monitors_ = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
}

Connection::~Connection() {
    if (conn_) xcb_disconnect(conn_);
}

bool Connection::ok() const {
    return conn_ && screen_ && !xcb_connection_has_error(conn_);
}

std::string Connection::atom_name(xcb_atom_t atom) const {
    Reply<xcb_get_atom_name_reply_t> r(
        xcb_get_atom_name_reply(conn_, xcb_get_atom_name(conn_, atom), nullptr));
    if (!r) return {};
    // The text in the reply is not null-terminated, so its length must be passed along.
    return std::string(xcb_get_atom_name_name(r.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

xcb_atom_t Connection::intern(const std::string& name, bool only_if_exists) const {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        conn_,
        xcb_intern_atom(conn_, only_if_exists ? 1 : 0, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr));
    // With only_if_exists an unknown name comes back as atom 0 as well, so 0 covers both that and
    // a failed request.
    return r ? r->atom : 0;
}

Result<std::vector<Monitor>, std::string> query_monitors(const Connection& connection) {
    if (!connection.ok()) return Err{std::string("no connection to the X server")};
    if (!connection.has_randr_monitors()) return Err{std::string("the X server has no RandR 1.5 monitors")};
    auto* c = connection.get();
    Reply<xcb_randr_get_monitors_reply_t> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection.root(), 1), nullptr));
    if (!reply) return Err{std::string("the monitor query failed")};
    std::vector<Monitor> monitors;
    std::vector<xcb_get_atom_name_cookie_t> names;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        const auto* m = it.data;
        Monitor out;
        out.name = m->name;
        out.x = m->x;
        out.y = m->y;
        out.width = m->width;
        out.height = m->height;
        out.width_mm = m->width_in_millimeters;
        out.height_mm = m->height_in_millimeters;
        out.primary = m->primary != 0;
        // The outputs lie inside the reply, which is freed on return, so they are copied.
        const auto* outputs = xcb_randr_monitor_info_outputs(m);
        out.outputs.assign(outputs, outputs + xcb_randr_monitor_info_outputs_length(m));
        monitors.push_back(std::move(out));
        // Pushed together with the monitor, so names[i] belongs to monitors[i] in the loop below.
        names.push_back(xcb_get_atom_name(c, m->name));
    }
    // Ask for every name before waiting for any, one round trip in all.
    for (std::size_t i = 0; i < names.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, names[i], nullptr));
        // A name that cannot be read leaves name_text empty; the monitor stays in the list.
        if (r)
            monitors[i].name_text.assign(xcb_get_atom_name_name(r.get()),
                                         static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
    }
    return monitors;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> framebuffer_size(const Connection& connection) {
    // Asks the server each time, because the size in the screen data dates from the connect and
    // does not follow later resizes.
    auto* c = connection.get();
    Reply<xcb_get_geometry_reply_t> g(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, connection.root()), nullptr));
    if (!g) return std::nullopt;
    return std::pair<std::uint32_t, std::uint32_t>{g->width, g->height};
}

}  // namespace quor::platform::x11
