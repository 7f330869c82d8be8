// Moving the real pointer to the centre of a desktop whose screen was clicked briefly.
#pragma once

#include "engine/app.hpp"

namespace quor_tavrik {

/// Adds on_enter_monitor to the per-frame update stage.
struct CursorTrackPlugin {
    void build(engine::App& app) const;
};

/// Moves the pointer for each MonitorEvent, once no screen is selected any more.
void on_enter_monitor(engine::World& world);

}  // namespace quor_tavrik
