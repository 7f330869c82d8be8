// The control app's state: the list of desktops as last loaded, the desktop chosen for the glasses
// (persisted), the desktops other than that one, the link to the renderer and the add-desktop form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common_brel/data/rendering_window.hpp"
#include "platform/display_info.hpp"
#include "services/app_state_codec.hpp"
#include "webui/signal.hpp"

namespace quor_veldra {

using common_brel::RenderingWindow;

/// A record of reactive handles; copies share them. UI thread only.
struct AppState {
    webui::Memo<std::vector<RenderingWindow>> other_monitors;
    webui::Signal<std::vector<RenderingWindow>> monitors;
    webui::Signal<std::optional<bool>> tavrik_link;
    webui::Signal<bool> show_add_desktop;
    webui::Signal<std::optional<RenderingWindow>> selected_monitor;

    /// Reloads `monitors` from the screens, keeping the properties of known desktops (by id) and,
    /// with `mark_virtual`, marking `display_id` virtual; forgets the chosen desktop when it is gone.
    void load_monitors(bool mark_virtual, std::uint32_t display_id) const;
    /// Same through `displays`.
    void load_monitors(bool mark_virtual, std::uint32_t display_id,
                       quor::platform::DisplayInformation& displays) const;
    /// `load_monitors(true, display_id)`, then the reloaded entry with that id, if any.
    [[nodiscard]] std::optional<RenderingWindow> refresh_monitors_with_virtual(
        std::uint32_t display_id) const;
    void set_show_add_desktop(bool show) const { show_add_desktop.set(show); }

    /// The memo of the other desktops over `selected` and `monitors`.
    [[nodiscard]] static webui::Memo<std::vector<RenderingWindow>> make_other_monitors(
        webui::Signal<std::optional<RenderingWindow>> selected,
        webui::Signal<std::vector<RenderingWindow>> monitors);
};

/// The new list of desktops from `fresh` for `state` (the rules of `load_monitors`), applied.
void apply_loaded_monitors(const AppState& state, std::vector<RenderingWindow> fresh, bool mark_virtual,
                           std::uint32_t display_id);

}  // namespace quor_veldra
