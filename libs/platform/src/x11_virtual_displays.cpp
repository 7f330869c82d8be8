// Virtual displays on X11: a RandR monitor with no output over a strip of framebuffer added to the
// right of everything, so the server, window managers, Qt and the capture layer all see a monitor.
// The server keeps them after their maker is gone, so each maker records its displays in a root
// window property named after it ("_QUOR_VELDRA_DESKTOPS <owner>", the monitors' name atoms), which
// a later process reads to remove those of makers that ended.
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "platform/platform.hpp"
#include "process_owner.hpp"
#include "x11_connection.hpp"

namespace quor::platform {

namespace {

// RandR SetMonitor, sent by hand: libxcb-randr 1.15 hands xcb_send_request more iovec entries than
// it fills, so whatever lies on the stack decides whether the request goes out.
xcb_void_cookie_t set_monitor_checked(xcb_connection_t* c, xcb_window_t window,
                                      const xcb_randr_monitor_info_t& info) {
    // Two parts make up the request, header and body, and the last field marks it as one without a
    // reply. The opcode and length fields of the header stay zero here because xcb fills them in.
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_randr_set_monitor_request_t header{};
    header.window = window;
    xcb_randr_monitor_info_t body = info;
    // No output ids follow the body, so the count has to be zero whatever the caller's info says.
    body.nOutput = 0;
    iovec parts[4];  // the first two are xcb's own
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = &body;
    parts[3].iov_len = sizeof body;
    // The pointer starts at the third entry because xcb uses the ones just before it. The checked
    // flag keeps an error for xcb_request_check instead of putting it among the events.
    return xcb_void_cookie_t{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

bool set_framebuffer(const x11::Connection& connection, std::uint32_t width, std::uint32_t height) {
    auto* c = connection.get();
    // Keep the screen's dots per inch as they were.
    const auto* screen = connection.screen();
    const auto fb = x11::framebuffer_size(connection);
    // Both sizes come from the same screen record, so their ratio holds for the new size too: 508
    // mm over 1920 px makes a width of 3840 px 1016 mm. Without usable sizes it falls back to 96
    // dots per inch.
    const double mm_per_px_w = fb && fb->first && screen->width_in_millimeters
                                   ? double(screen->width_in_millimeters) / screen->width_in_pixels
                                   : 25.4 / 96;
    const double mm_per_px_h = fb && fb->second && screen->height_in_millimeters
                                   ? double(screen->height_in_millimeters) / screen->height_in_pixels
                                   : 25.4 / 96;
    auto* err = xcb_request_check(
        c, xcb_randr_set_screen_size_checked(c, connection.root(), static_cast<std::uint16_t>(width),
                                             static_cast<std::uint16_t>(height),
                                             static_cast<std::uint32_t>(std::lround(width * mm_per_px_w)),
                                             static_cast<std::uint32_t>(std::lround(height * mm_per_px_h))));
    if (err) {
        std::free(err);
        return false;
    }
    return true;
}

// Gives back the framebuffer beyond the last monitor, when nothing lies there.
void shrink_framebuffer(const x11::Connection& connection) {
    // Asked afresh here, so callers must have deleted their monitor first or its strip still
    // counts as used.
    auto monitors = x11::query_monitors(connection);
    const auto fb = x11::framebuffer_size(connection);
    if (!monitors || !fb) return;
    auto* c = connection.get();
    x11::Reply<xcb_randr_get_screen_size_range_reply_t> range(xcb_randr_get_screen_size_range_reply(
        c, xcb_randr_get_screen_size_range(c, connection.root()), nullptr));
    // Starts from the smallest size the server accepts, or 1 if it did not answer, so that a
    // screen without monitors does not ask for size zero.
    std::uint32_t w = range ? range->min_width : 1;
    std::uint32_t h = range ? range->min_height : 1;
    for (const auto& m : *monitors) {
        // Takes the furthest right edge: monitors at 0 and 1920 with widths 1920 and 1280 give
        // 3200. The sum is made in 64 bits, and a monitor that ends left of zero counts as 0
        // instead of wrapping to a huge unsigned value.
        w = std::max<std::uint32_t>(
            w, static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{m.x} + m.width)));
        h = std::max<std::uint32_t>(
            h, static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{m.y} + m.height)));
    }
    // This step can shrink the framebuffer but not enlarge it, even if a monitor reaches beyond
    // it.
    w = std::min(w, fb->first);
    h = std::min(h, fb->second);
    if (w != fb->first || h != fb->second) set_framebuffer(connection, w, h);
}

// Written and searched for with the same text, trailing space included; what follows it must parse
// as an owner. A changed prefix would leave existing records unrecognised.
constexpr std::string_view record_prefix = "_QUOR_VELDRA_DESKTOPS ";

// The displays a record names; the record replaced whole (removed when empty).
std::vector<xcb_atom_t> read_record(const x11::Connection& connection, xcb_atom_t property) {
    auto* c = connection.get();
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, connection.root(), property, XCB_ATOM_ATOM, 0, 4096), nullptr));
    // A property that does not exist comes back with no type and format 0, so it reads as an empty
    // record, like one of a foreign type. At most 4096 atoms are read.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 12 bytes are 3 displays.
    return {atoms, atoms + xcb_get_property_value_length(reply.get()) / 4};
}

void write_record(const x11::Connection& connection, xcb_atom_t property,
                  const std::vector<xcb_atom_t>& ids) {
    auto* c = connection.get();
    if (ids.empty()) {
        xcb_delete_property(c, connection.root(), property);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, connection.root(), property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(ids.size()), ids.data());
    }
    // Sends the request now instead of leaving it in xcb's buffer; no answer is waited for.
    xcb_flush(c);
}

// While it lives no other client is served, so what is read and removed meanwhile stays as seen.
class ServerGrab {
  public:
    // The grab may still sit in the buffer here, but requests on one connection are handled in
    // order, so later ones on it run under the grab.
    explicit ServerGrab(xcb_connection_t* c) : c_(c) { xcb_grab_server(c_); }
    ~ServerGrab() {
        xcb_ungrab_server(c_);
        // Without the flush the release could stay in the buffer while other clients keep waiting.
        xcb_flush(c_);
    }
    // A copy would release the grab a second time, possibly while the other object still counts on
    // it.
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;

  private:
    xcb_connection_t* c_;
};

// The map of created displays is what the root window property is rewritten from after each
// change. Both create and remove hold the mutex while they touch the map, the server and the
// record, and the private write_record expects it to be held.
class X11VirtualDisplays final : public VirtualDisplays {
  public:
    explicit X11VirtualDisplays(const X11Options& options)
        : connection_(options.display), owner_(this_process()) {}

    ~X11VirtualDisplays() override {
        // The ids are copied first because remove erases from the map being walked. The mutex is
        // not taken here, since remove locks it itself and it is not recursive.
        std::vector<std::uint32_t> ids;
        for (const auto& [id, name] : created_) ids.push_back(id);
        for (const auto id : ids) remove(id);
    }

    std::optional<std::uint32_t> create(const VirtualDisplaySpec& spec) override {
        std::lock_guard lock(mutex_);
        if (!connection_.ok() || !connection_.has_randr_monitors()) return std::nullopt;
        // Monitor positions travel as signed 16-bit numbers, hence the limit of 32767, which also
        // keeps the later narrowing of the sizes exact.
        if (spec.width == 0 || spec.height == 0 || spec.width > 32767 || spec.height > 32767)
            return std::nullopt;
        auto monitors = x11::query_monitors(connection_);
        const auto fb = x11::framebuffer_size(connection_);
        if (!monitors || !fb) return std::nullopt;
        auto* c = connection_.get();
        x11::Reply<xcb_randr_get_screen_size_range_reply_t> range(xcb_randr_get_screen_size_range_reply(
            c, xcb_randr_get_screen_size_range(c, connection_.root()), nullptr));
        if (!range) return std::nullopt;

        // The new monitor starts at the rightmost edge in use, or at 0 when there is none.
        std::int64_t left = 0;
        std::set<std::string> names;
        for (const auto& m : *monitors) {
            left = std::max<std::int64_t>(left, std::int64_t{m.x} + m.width);
            names.insert(m.name_text);
        }
        // With monitors ending at 1920 on a 1920x1080 framebuffer, a 1280x1440 display gives a
        // right edge of 3200 and a framebuffer of 3200x1440. Spare room already there is used
        // before the framebuffer grows.
        const std::int64_t right = left + spec.width;
        const auto new_w = static_cast<std::uint32_t>(std::max<std::int64_t>(fb->first, right));
        const auto new_h = std::max(fb->second, spec.height);
        // Tested before anything changes on the server, so this refusal has nothing to undo.
        if (right > 32767 || new_w > range->max_width || new_h > range->max_height) return std::nullopt;
        // Enlarged before the monitor is set, so that its rectangle lies on pixels that exist.
        if ((new_w != fb->first || new_h != fb->second) && !set_framebuffer(connection_, new_w, new_h))
            return std::nullopt;

        // The monitor name is the identifier everywhere; two displays must not share one.
        std::string name = spec.name.empty() ? std::string("Virtual") : spec.name;
        // Numbering starts at 2: with Virtual and Virtual-2 taken, the result is Virtual-3.
        for (int n = 2; names.count(name); ++n)
            name = (spec.name.empty() ? "Virtual" : spec.name) + "-" + std::to_string(n);
        const xcb_atom_t atom = connection_.intern(name);
        if (atom == XCB_NONE) {
            // The framebuffer may already have grown for this display, so the strip is given back.
            shrink_framebuffer(connection_);
            return std::nullopt;
        }
        // On record before it exists, so that no crash can leave it unrecorded.
        created_[atom] = name;
        write_record();
        xcb_randr_monitor_info_t info{};
        // The name's atom is the monitor's key on the server, the key in the map and the id handed
        // to the caller.
        info.name = atom;
        info.primary = 0;
        info.automatic = 0;
        info.nOutput = 0;
        // Fits in 16 bits because the right edge was held to 32767 and the width is at least 1.
        info.x = static_cast<std::int16_t>(left);
        info.y = 0;
        info.width = static_cast<std::uint16_t>(spec.width);
        info.height = static_cast<std::uint16_t>(spec.height);
        info.width_in_millimeters =
            static_cast<std::uint32_t>(std::lround(size_in_millimetres(spec.width, spec.ppi)));
        info.height_in_millimeters =
            static_cast<std::uint32_t>(std::lround(size_in_millimetres(spec.height, spec.ppi)));
        if (auto* err = xcb_request_check(c, set_monitor_checked(c, connection_.root(), info))) {
            std::free(err);
            // Undoes the earlier steps: the entry leaves the map first, since the record is
            // rebuilt from it, and then the added framebuffer goes.
            created_.erase(atom);
            write_record();
            shrink_framebuffer(connection_);
            return std::nullopt;
        }
        return atom;
    }

    void remove(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        const auto it = created_.find(id);
        // An id this object did not create is ignored, so a caller cannot delete a foreign monitor
        // through it. On a broken connection the entry stays in the map.
        if (it == created_.end() || !connection_.ok()) return;
        created_.erase(it);
        auto* c = connection_.get();
        // A refusal, as for a monitor that is already gone, is dropped and the display still
        // leaves the record. Deleting before the record is rewritten means a process that ends in
        // between leaves the display on record.
        if (auto* err = xcb_request_check(c, xcb_randr_delete_monitor_checked(c, connection_.root(), id)))
            std::free(err);
        write_record();
        shrink_framebuffer(connection_);
    }

  private:
    // Only this object writes its record.
    void write_record() {
        // Displays can still be made when the process cannot be identified, but no record of them
        // is kept.
        if (!owner_) return;
        // Interned on first use and kept, so later writes replace the same property.
        if (record_ == XCB_NONE)
            record_ = connection_.intern(std::string(record_prefix) + owner_text(*owner_));
        if (record_ == XCB_NONE) return;
        std::vector<xcb_atom_t> ids;
        for (const auto& [id, name] : created_) ids.push_back(id);
        // Qualified because the member of the same name hides the free function. An empty list
        // deletes the property.
        platform::write_record(connection_, record_, ids);
    }

    x11::Connection connection_;
    std::optional<ProcessOwner> owner_;
    xcb_atom_t record_ = XCB_NONE;
    std::mutex mutex_;
    std::map<std::uint32_t, std::string> created_;
};

}  // namespace

std::unique_ptr<VirtualDisplays> x11_virtual_displays(const X11Options& options) {
    return std::make_unique<X11VirtualDisplays>(options);
}

// Finds owner records among the root window's properties, deletes the displays of makers that have
// ended and gives back those it removed. It uses a connection of its own, and gives an empty list
// when that fails or this process cannot be identified.
std::vector<LeftoverDisplay> x11_remove_leftover_virtual_displays(const X11Options& options) {
    std::vector<LeftoverDisplay> removed;
    x11::Connection connection(options.display);
    const auto self = this_process();
    if (!connection.ok() || !connection.has_randr_monitors() || !self) return removed;
    auto* c = connection.get();
    // Declared after the connection, so it is released while the connection is still open, on the
    // early returns too.
    const ServerGrab grab(c);

    x11::Reply<xcb_list_properties_reply_t> properties(
        xcb_list_properties_reply(c, xcb_list_properties(c, connection.root()), nullptr));
    if (!properties) return removed;
    const auto* atoms = xcb_list_properties_atoms(properties.get());
    const auto count = static_cast<std::size_t>(xcb_list_properties_atoms_length(properties.get()));
    std::vector<xcb_get_atom_name_cookie_t> names;
    // The requests all go out before the first reply is read, so the names cost about one round
    // trip instead of one per property.
    for (std::size_t i = 0; i < count; ++i) names.push_back(xcb_get_atom_name(c, atoms[i]));

    struct Record {
        xcb_atom_t property = XCB_NONE;
        ProcessOwner owner;
        bool ended = false;
        std::vector<xcb_atom_t> displays;
    };
    std::vector<Record> records;
    for (std::size_t i = 0; i < count; ++i) {
        x11::Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, names[i], nullptr));
        if (!r) continue;
        // Names in the reply have no terminating null, so the length has to be passed along.
        const std::string_view name(xcb_get_atom_name_name(r.get()),
                                    static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
        if (!name.starts_with(record_prefix)) continue;
        const auto owner = parse_owner_text(name.substr(record_prefix.size()));
        if (!owner) continue;
        // Any other verdict than Ended counts as a maker still running, and its displays are kept.
        const bool ended = owner_life(*owner, *self, read_process_stat) == OwnerLife::Ended;
        records.push_back(Record{atoms[i], *owner, ended, read_record(connection, atoms[i])});
    }

    // A display that a running maker has on record is its own, whatever an older record says.
    std::set<xcb_atom_t> claimed;
    // The same name gives the same atom, so an ended maker and a running one can list the same id.
    // If the ended one lists 7 and 9 and the running one 9, only 7 may go. The set must be
    // complete before the first removal.
    for (const auto& r : records) {
        if (!r.ended) claimed.insert(r.displays.begin(), r.displays.end());
    }
    // Read once, before any removal. An id listed by two ended makers is still found the second
    // time, but that deletion fails and it is not reported twice.
    const auto monitors = x11::query_monitors(connection);
    if (!monitors) return removed;
    for (const auto& r : records) {
        if (!r.ended) continue;
        for (const auto id : r.displays) {
            if (claimed.contains(id)) continue;
            // Ours have no output; a monitor of a real output is never removed.
            const auto m = std::find_if(monitors->begin(), monitors->end(), [&](const x11::Monitor& m) {
                return m.name == id && m.outputs.empty();
            });
            if (m == monitors->end()) continue;
            if (auto* err =
                    xcb_request_check(c, xcb_randr_delete_monitor_checked(c, connection.root(), id))) {
                std::free(err);
                continue;
            }
            removed.push_back(LeftoverDisplay{id, m->name_text, r.owner.pid});
        }
        // The record goes after its displays, so a run cut short before this point leaves it for
        // the next one.
        xcb_delete_property(c, connection.root(), r.property);
    }
    // Still under the grab, so no other client can place a monitor between the look at the layout
    // and the resize.
    if (!removed.empty()) shrink_framebuffer(connection);
    return removed;
}

}  // namespace quor::platform
