// Virtual displays on X11: a RandR monitor with no output over a strip of framebuffer added to the
// right of everything, so the server, window managers, Qt and the capture layer all see a monitor.
#include <sys/uio.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>

#include "platform/platform.hpp"
#include "x11_connection.hpp"

namespace quor::platform {

namespace {

// RandR SetMonitor, sent by hand: libxcb-randr 1.15 hands xcb_send_request more iovec entries than
// it fills, so whatever lies on the stack decides whether the request goes out.
xcb_void_cookie_t set_monitor_checked(xcb_connection_t* c, xcb_window_t window,
                                      const xcb_randr_monitor_info_t& info) {
    // The leading 2 counts the iovec parts that carry data, header and body. The closing 1 marks a
    // request without a reply, so success or failure is learnt only through xcb_request_check.
    static const xcb_protocol_request_t request = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    xcb_randr_set_monitor_request_t header{};
    header.window = window;
    xcb_randr_monitor_info_t body = info;
    // No output ids follow the body, so the count must be zero whatever the caller filled in;
    // otherwise the request's length would not match it.
    body.nOutput = 0;
    iovec parts[4];  // the first two are xcb's own
    parts[2].iov_base = &header;
    parts[2].iov_len = sizeof header;
    parts[3].iov_base = &body;
    parts[3].iov_len = sizeof body;
    return xcb_void_cookie_t{xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &request)};
}

// Each display lives from create() until remove() or the destructor. Both calls change the
// framebuffer as well as the monitor list: it grows before a monitor is added and shrinks after
// one is deleted.
class X11VirtualDisplays final : public VirtualDisplays {
  public:
    explicit X11VirtualDisplays(const X11Options& options) : connection_(options.display) {}

    // The ids are copied first because remove() erases from created_, which would break a loop
    // over the map. The lock is not taken here, since remove() takes the same non-recursive mutex.
    ~X11VirtualDisplays() override {
        std::vector<std::uint32_t> ids;
        for (const auto& [id, name] : created_) ids.push_back(id);
        for (const auto id : ids) remove(id);
    }

    // Returns the monitor's name atom as the id, or nullopt on failure. With one 1920x1080 monitor
    // filling the framebuffer, a 1280x1440 request gives left 1920 and right 3200, so the
    // framebuffer grows to 3200x1440 and the monitor sits at 1920,0.
    std::optional<std::uint32_t> create(const VirtualDisplaySpec& spec) override {
        std::lock_guard lock(mutex_);
        if (!connection_.ok() || !connection_.has_randr_monitors()) return std::nullopt;
        if (spec.width == 0 || spec.height == 0 || spec.width > 32767 || spec.height > 32767)
            return std::nullopt;
        auto monitors = x11::query_monitors(connection_);
        const auto fb = x11::framebuffer_size(connection_);
        if (!monitors || !fb) return std::nullopt;
        auto* c = connection_.get();
        x11::Reply<xcb_randr_get_screen_size_range_reply_t> range(xcb_randr_get_screen_size_range_reply(
            c, xcb_randr_get_screen_size_range(c, connection_.root()), nullptr));
        if (!range) return std::nullopt;

        // Starts at zero, so monitors lying wholly at negative x cannot pull the new one off the
        // framebuffer. The sums are 64-bit so that the limit check below sees the true right edge.
        std::int64_t left = 0;
        std::set<std::string> names;
        for (const auto& m : *monitors) {
            left = std::max<std::int64_t>(left, std::int64_t{m.x} + m.width);
            names.insert(m.name_text);
        }
        const std::int64_t right = left + spec.width;
        const auto new_w = static_cast<std::uint32_t>(std::max<std::int64_t>(fb->first, right));
        const auto new_h = std::max(fb->second, spec.height);
        if (right > 32767 || new_w > range->max_width || new_h > range->max_height) return std::nullopt;
        // The framebuffer must be large enough before the monitor is placed on it. When the strip
        // already fits, no resize is sent.
        if ((new_w != fb->first || new_h != fb->second) && !set_framebuffer(new_w, new_h))
            return std::nullopt;

        // The monitor name is the identifier everywhere; two displays must not share one.
        std::string name = spec.name.empty() ? std::string("Virtual") : spec.name;
        // Counts up from 2 until the name is free among all monitors, not just those made here:
        // with "Virtual" and "Virtual-2" taken, the result is "Virtual-3".
        for (int n = 2; names.count(name); ++n)
            name = (spec.name.empty() ? "Virtual" : spec.name) + "-" + std::to_string(n);
        const xcb_atom_t atom = connection_.intern(name);
        if (atom == XCB_NONE) {
            // From here on the framebuffer may already have grown, so every failure has to give
            // the extra space back.
            shrink_framebuffer();
            return std::nullopt;
        }
        xcb_randr_monitor_info_t info{};
        info.name = atom;
        info.primary = 0;
        info.automatic = 0;
        info.nOutput = 0;
        // The cast cannot overflow: left is at least 0 and, through the check on right, at most
        // 32767.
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
            shrink_framebuffer();
            return std::nullopt;
        }
        created_[atom] = name;
        return atom;
    }

    // Acts only on ids in created_, so a physical monitor's id, an unknown one or a second call
    // does nothing. The entry is dropped before the server answers, and a refusal is ignored.
    void remove(std::uint32_t id) override {
        std::lock_guard lock(mutex_);
        const auto it = created_.find(id);
        if (it == created_.end() || !connection_.ok()) return;
        created_.erase(it);
        auto* c = connection_.get();
        if (auto* err = xcb_request_check(c, xcb_randr_delete_monitor_checked(c, connection_.root(), id)))
            std::free(err);
        // Must follow the deletion, or the monitor query would still count the removed display.
        // Removing one that has another to its right leaves the width as it is.
        shrink_framebuffer();
    }

  private:
    // Called with mutex_ held. False means the server refused the size.
    bool set_framebuffer(std::uint32_t width, std::uint32_t height) {
        auto* c = connection_.get();
        // Keep the screen's dots per inch as they were.
        const auto* screen = connection_.screen();
        const auto fb = x11::framebuffer_size(connection_);
        // Millimetres per pixel from the screen's reported size, or 96 dots per inch when it
        // reports none. A 1920-pixel screen of 508 mm widened to 3200 pixels is announced as 847
        // mm.
        const double mm_per_px_w = fb && fb->first && screen->width_in_millimeters
                                       ? double(screen->width_in_millimeters) / screen->width_in_pixels
                                       : 25.4 / 96;
        const double mm_per_px_h = fb && fb->second && screen->height_in_millimeters
                                       ? double(screen->height_in_millimeters) / screen->height_in_pixels
                                       : 25.4 / 96;
        auto* err = xcb_request_check(c, xcb_randr_set_screen_size_checked(
                                             c, connection_.root(), static_cast<std::uint16_t>(width),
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
    void shrink_framebuffer() {
        auto monitors = x11::query_monitors(connection_);
        const auto fb = x11::framebuffer_size(connection_);
        if (!monitors || !fb) return;
        auto* c = connection_.get();
        x11::Reply<xcb_randr_get_screen_size_range_reply_t> range(xcb_randr_get_screen_size_range_reply(
            c, xcb_randr_get_screen_size_range(c, connection_.root()), nullptr));
        // The server's minimum is the floor, so the size stays acceptable even with no monitors
        // left.
        std::uint32_t w = range ? range->min_width : 1;
        std::uint32_t h = range ? range->min_height : 1;
        for (const auto& m : *monitors) {
            // A monitor ending left of the origin gives a negative edge; it is raised to 0 before
            // the cast, which would otherwise turn it into a huge width.
            w = std::max<std::uint32_t>(
                w, static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{m.x} + m.width)));
            h = std::max<std::uint32_t>(
                h, static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t{m.y} + m.height)));
        }
        // Capped at the current size, because a monitor may reach past the framebuffer and this
        // function must never enlarge it.
        w = std::min(w, fb->first);
        h = std::min(h, fb->second);
        if (w != fb->first || h != fb->second) set_framebuffer(w, h);
    }

    x11::Connection connection_;
    // Held through the whole of create() and remove(), so that no other call changes the layout
    // between their query and their update. The private helpers rely on it and do not lock.
    std::mutex mutex_;
    // Name atom to name, entered only once the server has accepted the monitor.
    std::map<std::uint32_t, std::string> created_;
};

}  // namespace

// The caller owns the displays through this object: destroying it removes those still present.
std::unique_ptr<VirtualDisplays> x11_virtual_displays(const X11Options& options) {
    return std::make_unique<X11VirtualDisplays>(options);
}

}  // namespace quor::platform
