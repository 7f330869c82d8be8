/*
 * Reloads the list of desktops and keeps the chosen one consistent with it. Every load goes
 * through apply_loaded_monitors, which merges the fresh list with the current one, stores the
 * result and only then checks the choice against it.
 */
#include "services/app_state.hpp"

#include "common_brel/data/rendering_window.hpp"
#include "platform/platform.hpp"
#include "services/desktop_list.hpp"
#include "utils/logger.hpp"
#include "utils/rendering_window_utils.hpp"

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
    // The choice is matched by id alone: while that id is listed, the stored copy stays as it was,
    // even if the fresh entry has other values.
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
    // Created on the first call and reused by later ones.
    static auto displays = quor::platform::x11_display_information();
    load_monitors(mark_virtual, display_id, *displays);
}

std::optional<RenderingWindow> AppState::refresh_monitors_with_virtual(std::uint32_t display_id) const {
    load_monitors(true, display_id);
    // Looks in the list just stored, so the returned copy already carries the merged properties
    // and the virtual mark.
    for (const auto& w : monitors.peek()) {
        if (w.id == display_id) return w;
    }
    return std::nullopt;
}

}  // namespace quor_veldra
