// Screens: Activate and Deactivate turned into textured planes placed in a row, the newest captured
// frame copied into each texture, a frame drawn around each (green around the selected one), and the
// pointer on screens (a press selects, a short click asks to move the real pointer there).
#pragma once

#include "engine/app.hpp"
#include "engine/picking.hpp"
#include "engine/trigger.hpp"

namespace quor_tavrik {

/// Adds track_monitors, highlight_frame and update_video_texture to the per-frame update stage.
struct ScreenViewPlugin {
    void build(engine::App& app) const;
};

void track_monitors(engine::World& world);
void highlight_frame(engine::World& world);
void update_video_texture(engine::World& world);

/// Observers attached to every screen.
void pointer_down(const engine::Trigger<engine::Pointer<engine::Press>>& trigger, engine::World& world);
void pointer_click(const engine::Trigger<engine::Pointer<engine::Click>>& trigger, engine::World& world);

}  // namespace quor_tavrik
