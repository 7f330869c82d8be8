// Head tracking in the engine: the glasses thread started at start-up, and the fixed-rate system that
// turns every camera with the fused head orientation.
#pragma once

#include "engine/app.hpp"

namespace quor_tavrik {

/// Adds setup to the start-up stage and glasses_event_system to the fixed-rate pre-update stage.
struct GlassesPlugin {
    void build(engine::App& app) const;
};

/// Starts the detached glasses thread with the shared head orientation; a thread that cannot start
/// ends the program with "failed to spawn thread".
void setup(engine::World& world);

/// Writes the rotation of the stored angles into every camera's transform.
void glasses_event_system(engine::World& world);

}  // namespace quor_tavrik
