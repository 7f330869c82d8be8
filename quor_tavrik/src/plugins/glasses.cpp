// The glasses thread's start and the camera rotation at the fixed rate.
#include "plugins/glasses.hpp"

#include "engine/camera.hpp"
#include "engine/transform.hpp"
#include "platform/spawn.hpp"
#include "resources.hpp"
#include "rules/glasses_rules.hpp"
#include "threads/glasses_thread.hpp"

namespace quor_tavrik {

// Starts the glasses thread once and, at the fixed rate, copies the head angles into the rotation
// of every camera. The two sides meet only in the shared head pose, whose mutex guards the angles.
void GlassesPlugin::build(engine::App& app) const {
    app.add_systems(engine::Stage::Startup, engine::system(setup, "glasses::setup"));
    app.add_systems(engine::Stage::FixedPreUpdate,
                    engine::system(glasses_event_system, "glasses_event_system"));
}

void setup(engine::World& world) {
    // The closure copies the pointer, not the pose, so thread and systems use the same mutex and
    // angles.
    quor::platform::spawn_detached(
        [head_pose = world.resource<AppState>().head_pose] { run_glasses_thread(head_pose); });
}

void glasses_event_system(engine::World& world) {
    auto& head_pose = *world.resource<AppState>().head_pose;
    std::array<float, 3> angles{};
    {
        // The lock covers just the copy; the rotation and the camera loop work on the local angles
        // without holding up the other users.
        const std::lock_guard lock(head_pose.mutex);
        angles = head_pose.pose.angles;
    }
    const glm::quat rotation = camera_rotation(angles[0], angles[1], angles[2]);
    for (auto& [entity, transform] : world.query<engine::Transform>(engine::With<engine::Camera>{})) {
        transform.rotation = rotation;
        world.mark_changed<engine::Transform>(entity);
    }
}

}  // namespace quor_tavrik
