// The window and camera on the glasses' display: opened when the engine reports the chosen monitor,
// closed when it goes; the desktops to show queued as activations; grab cursor; exit on close.
#pragma once

#include <deque>
#include <vector>

#include "common_brel/data/rendering_window.hpp"
#include "engine/app.hpp"
#include "engine/entity.hpp"

namespace quor_tavrik {

/// Component of the window entity: the monitor it was opened for.
struct MonitorRef {
    engine::Entity monitor;
};

/// Adds update, update_cursor_icon and handle_window_close to the per-frame update stage.
struct MonitorTrack {
    void build(engine::App& app) const;
};

/// What `update` keeps between frames.
struct MonitorTrackState {
    bool window_created = false;
    std::deque<common_brel::RenderingWindow> pending_activations;
    /// Monitors removed and not looked at yet: a run that ends early leaves them for the next.
    std::vector<engine::Entity> pending_removals;
};

void update(engine::World& world);
void update_cursor_icon(engine::World& world);
void handle_window_close(engine::World& world);

}  // namespace quor_tavrik
