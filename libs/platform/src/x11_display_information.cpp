// Display information from the RandR 1.5 monitors, with mode, rotation and EDID name of the first
// output of each monitor; a monitor without an EDID name goes by its own name.
#include <mutex>

#include "platform/edid.hpp"
#include "platform/platform.hpp"
#include "x11_connection.hpp"

namespace quor::platform {

namespace {

// The value is a bit mask that can also carry reflection bits, so single bits are tested and
// reflection is ignored.
double rotation_degrees(std::uint16_t rotation) {
    if (rotation & XCB_RANDR_ROTATION_ROTATE_90) return 90.0;
    if (rotation & XCB_RANDR_ROTATION_ROTATE_180) return 180.0;
    if (rotation & XCB_RANDR_ROTATION_ROTATE_270) return 270.0;
    return 0.0;
}

// Pixel clock divided by the pixels of one pass over the screen, blanking included. 148500000 /
// (2200 * 1125) gives 60 Hz. An interlaced pass draws half the lines: 74250000 / (2200 * 562.5) is
// 60 as well. A mode without totals gives 0 instead of a division by zero.
double refresh_of(const xcb_randr_mode_info_t& mode) {
    double lines = mode.vtotal;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_DOUBLE_SCAN) lines *= 2;
    if (mode.mode_flags & XCB_RANDR_MODE_FLAG_INTERLACE) lines /= 2;
    if (mode.htotal == 0 || lines <= 0) return 0.0;
    return static_cast<double>(mode.dot_clock) / (static_cast<double>(mode.htotal) * lines);
}

// Keeps one connection between queries, opened by the first one. The returned list holds copies of
// the values gathered, so it stays usable after the connection is replaced.
class X11DisplayInformation final : public DisplayInformation {
  public:
    explicit X11DisplayInformation(const X11Options& options) : options_(options) {}

    Result<std::vector<DisplayInfo>, DisplayError> displays() override {
        // Held for the whole query, because a concurrent call could otherwise replace the
        // connection while its raw pointer is in use here.
        std::lock_guard lock(mutex_);
        // A broken connection (server restart) is replaced on the next query.
        if (!connection_ || !connection_->ok())
            connection_ = std::make_unique<x11::Connection>(options_.display);
        auto monitors = x11::query_monitors(*connection_);
        if (!monitors) return Err{DisplayError{monitors.error()}};
        auto* c = connection_->get();
        // A null reply is not an error: the monitors are still listed with position and size, just
        // without rotation, refresh rate and EDID name. The "current" request takes what the
        // server already knows and does not probe the outputs again.
        x11::Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(
                c, xcb_randr_get_screen_resources_current(c, connection_->root()), nullptr));
        // Asked with only_if_exists, so no atom is created; without one the EDID step is skipped.
        const xcb_atom_t edid_atom = connection_->intern("EDID", true);

        std::vector<DisplayInfo> list;
        for (const auto& m : *monitors) {
            DisplayInfo d;
            d.id = m.name;
            d.monitor_name = m.name_text;
            d.x = m.x;
            d.y = m.y;
            d.width = m.width;
            d.height = m.height;
            d.is_primary = m.primary;
            if (!m.outputs.empty() && resources)
                fill_from_output(m.outputs.front(), *resources, edid_atom, d);
            // What xrandr shows: the name typed for a virtual desktop, the output's name otherwise.
            if (!d.localized_name && !d.monitor_name.empty()) d.localized_name = d.monitor_name;
            list.push_back(std::move(d));
        }
        return list;
    }

  private:
    // Fills what it can and leaves the other fields of `d` as they were, since each reply may be
    // missing. Called with `mutex_` held.
    void fill_from_output(xcb_randr_output_t output,
                          const xcb_randr_get_screen_resources_current_reply_t& resources,
                          xcb_atom_t edid_atom, DisplayInfo& d) {
        auto* c = connection_->get();
        const auto timestamp = resources.config_timestamp;
        x11::Reply<xcb_randr_get_output_info_reply_t> info(
            xcb_randr_get_output_info_reply(c, xcb_randr_get_output_info(c, output, timestamp), nullptr));
        // An output without a CRTC shows no picture and so has no rotation or mode, but its EDID
        // may still be readable below.
        if (info && info->crtc != XCB_NONE) {
            x11::Reply<xcb_randr_get_crtc_info_reply_t> crtc(
                xcb_randr_get_crtc_info_reply(c, xcb_randr_get_crtc_info(c, info->crtc, timestamp), nullptr));
            if (crtc) {
                d.rotation_degrees = rotation_degrees(crtc->rotation);
                // The CRTC names its mode by id alone; the timings are in the mode list of the
                // screen resources.
                const auto* modes = xcb_randr_get_screen_resources_current_modes(&resources);
                const int count = xcb_randr_get_screen_resources_current_modes_length(&resources);
                for (int i = 0; i < count; ++i)
                    if (modes[i].id == crtc->mode) d.refresh_rate = refresh_of(modes[i]);
            }
        }
        if (edid_atom == XCB_NONE) return;
        // The length is counted in 4-byte units, so 256 asks for up to 1024 bytes.
        x11::Reply<xcb_randr_get_output_property_reply_t> prop(xcb_randr_get_output_property_reply(
            c, xcb_randr_get_output_property(c, output, edid_atom, XCB_ATOM_INTEGER, 0, 256, 0, 0), nullptr));
        // An absent property comes back with format 0; EDID data is a string of bytes, format 8.
        if (!prop || prop->format != 8) return;
        const auto* bytes = xcb_randr_get_output_property_data(prop.get());
        const auto length = static_cast<std::size_t>(xcb_randr_get_output_property_data_length(prop.get()));
        // `bytes` points into `prop`, so the name is taken before the reply is freed. If it stays
        // empty, `displays` falls back to the monitor's name.
        d.localized_name = edid_monitor_name(std::span<const std::uint8_t>(bytes, length));
    }

    X11Options options_;
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
};

}  // namespace

// Does not contact the X server yet; a missing server shows up as an error from `displays`.
std::unique_ptr<DisplayInformation> x11_display_information(const X11Options& options) {
    return std::make_unique<X11DisplayInformation>(options);
}

}  // namespace quor::platform
