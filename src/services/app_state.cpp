#include "services/app_state.hpp"

#include "common_brel/data/rendering_window.hpp"
#include "platform/platform.hpp"
#include "services/desktop_list.hpp"
#include "utils/logger.hpp"
#include "utils/rendering_window_utils.hpp"

namespace webui {

void StoreCodec<common_brel::RenderingWindow>::encode(const common_brel::RenderingWindow& w,
                                                      ByteWriter& out) {
    out.varint(w.id);
    out.string(w.name);
    out.string(w.monitor_handle_name);
    out.string(w.friendly_name);
    out.zigzag32(w.x);
    out.zigzag32(w.y);
    out.varint(w.width);
    out.varint(w.height);
    out.f32(w.rotation);
    out.f64(w.scale_factor);
    out.f32(w.frequency);
    out.boolean(w.is_primary);
    out.boolean(w.properties.enabled);
    out.boolean(w.properties.is_virtual);
    out.varint(static_cast<std::uint64_t>(w.properties.capture_resolution));
    out.varint(static_cast<std::uint64_t>(w.properties.capture_fps));
}

std::optional<common_brel::RenderingWindow> StoreCodec<common_brel::RenderingWindow>::decode(ByteReader& in) {
    common_brel::RenderingWindow w;
    auto id = in.varint();
    auto name = in.string();
    auto handle = in.string();
    auto friendly = in.string();
    auto x = in.zigzag32();
    auto y = in.zigzag32();
    auto width = in.varint();
    auto height = in.varint();
    auto rotation = in.f32();
    auto scale = in.f64();
    auto frequency = in.f32();
    auto primary = in.boolean();
    auto enabled = in.boolean();
    auto is_virtual = in.boolean();
    auto resolution = in.varint();
    auto fps = in.varint();
    if (!fps || *id > UINT32_MAX || *width > UINT32_MAX || *height > UINT32_MAX || *resolution > 6 ||
        *fps > 4)
        return std::nullopt;
    w.id = static_cast<std::uint32_t>(*id);
    w.name = *name;
    w.monitor_handle_name = *handle;
    w.friendly_name = *friendly;
    w.x = *x;
    w.y = *y;
    w.width = static_cast<std::uint32_t>(*width);
    w.height = static_cast<std::uint32_t>(*height);
    w.rotation = *rotation;
    w.scale_factor = *scale;
    w.frequency = *frequency;
    w.is_primary = *primary;
    w.properties.enabled = *enabled;
    w.properties.is_virtual = *is_virtual;
    w.properties.capture_resolution = static_cast<common_brel::Resolution>(*resolution);
    w.properties.capture_fps = static_cast<common_brel::Fps>(*fps);
    return w;
}

}  // namespace webui

namespace quor_veldra {

webui::Memo<std::vector<RenderingWindow>> AppState::make_other_monitors(
    webui::Signal<std::optional<RenderingWindow>> selected,
    webui::Signal<std::vector<RenderingWindow>> monitors) {
    return webui::Memo<std::vector<RenderingWindow>>(
        [selected, monitors] { return other_desktops(selected.get(), monitors.get()); });
}

void apply_loaded_monitors(const AppState& state, std::vector<RenderingWindow> fresh, bool mark_virtual,
                           std::uint32_t display_id) {
    auto merged = merge_desktops(std::move(fresh), state.monitors.peek(), mark_virtual, display_id);
    state.monitors.set(merged);
    if (const auto& selected = state.selected_monitor.peek()) {
        log().info("Selected Monitor : {}", common_brel::to_debug_string(*selected));
        if (!still_listed(*selected, merged)) state.selected_monitor.set(std::nullopt);
    }
}

void AppState::load_monitors(bool mark_virtual, std::uint32_t display_id,
                             quor::platform::DisplayInformation& displays) const {
    apply_loaded_monitors(*this, load_screen_desktops(displays), mark_virtual, display_id);
}

void AppState::load_monitors(bool mark_virtual, std::uint32_t display_id) const {
    static auto displays = quor::platform::x11_display_information();
    load_monitors(mark_virtual, display_id, *displays);
}

std::optional<RenderingWindow> AppState::refresh_monitors_with_virtual(std::uint32_t display_id) const {
    load_monitors(true, display_id);
    for (const auto& w : monitors.peek()) {
        if (w.id == display_id) return w;
    }
    return std::nullopt;
}

}  // namespace quor_veldra
