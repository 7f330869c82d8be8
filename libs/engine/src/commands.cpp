// Applying the deferred command queue.
#include "engine/commands.hpp"

namespace engine {

void EntityCommands::despawn() {
    const Entity e = entity_;
    commands_->queue([e](World& w) {
        if (!w.despawn(e)) {
            log_warn("could not despawn entity " + e.to_debug_string() + ": it does not exist");
        }
    });
}

void Commands::apply() {
    // A new tick, so systems see what the commands added as added after their own run.
    world_->advance_tick();
    while (!queue_.empty()) {
        std::vector<UniqueFunction<void(World&)>> batch;
        batch.swap(queue_);
        for (auto& command : batch) {
            command(*world_);
        }
    }
}

}  // namespace engine
