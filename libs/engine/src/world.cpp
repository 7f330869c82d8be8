// Entity table, removal records, per-system bookkeeping and observers of the world.
#include "engine/world.hpp"

#include <cstdio>
#include <cstdlib>

#include "engine/commands.hpp"

namespace engine {

World::World() : commands_(std::make_unique<Commands>(*this)) {}

World::~World() {
    // Components may hold handles into resources; drop components first, in a fixed order.
    storages_.clear();
    observers_.clear();
    global_observers_.clear();
    resources_.clear();
}

// Reuses the most recently freed slot, or appends a new one when none is free. The generation of a
// reused slot was already raised by despawn, so it is not changed here.
Entity World::spawn_empty() {
    std::uint32_t index = 0;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
        alive_[index] = true;
    } else {
        index = static_cast<std::uint32_t>(generations_.size());
        // A new slot starts at generation 1, and the two vectors grow together so that one index
        // fits both.
        generations_.push_back(1);
        alive_.push_back(true);
    }
    return Entity{index, generations_[index]};
}

bool World::is_alive(Entity e) const {
    // The bounds check comes first, as the other two tests index the vectors. If slot 3 was freed
    // and reused, the old handle {3, 1} fails against the present generation 2.
    return e.index < generations_.size() && alive_[e.index] && generations_[e.index] == e.generation;
}

bool World::despawn(Entity e) {
    if (!is_alive(e)) {
        return false;
    }
    for (auto& [type, storage] : storages_) {
        // erase reports whether the entity had this component, so removals are recorded just for
        // the types it held.
        if (storage->erase(e.index)) {
            note_removed(type, e);
        }
    }
    observers_.erase(e.index);
    alive_[e.index] = false;
    // Raising the generation turns the handles still in circulation stale before the slot is
    // offered for reuse.
    ++generations_[e.index];
    free_.push_back(e.index);
    return true;
}

std::vector<Entity> World::entities() const {
    std::vector<Entity> out;
    for (std::uint32_t i = 0; i < generations_.size(); ++i) {
        if (alive_[i]) {
            out.push_back(Entity{i, generations_[i]});
        }
    }
    return out;
}

void World::note_removed(std::type_index type, Entity e) {
    // The tick lets removed_since select the entries new to a system, and the frame lets
    // begin_frame drop old ones.
    removed_[type].push_back(detail::RemovedEntry{e, change_tick_, frame_});
}

std::vector<Entity> World::removed_since(std::type_index type, std::uint32_t tick) const {
    std::vector<Entity> out;
    auto it = removed_.find(type);
    if (it == removed_.end()) {
        return out;
    }
    for (const auto& entry : it->second) {
        // The comparison is strict: a removal at the given tick itself is not returned.
        if (entry.tick > tick) {
            out.push_back(entry.entity);
        }
    }
    return out;
}

void World::begin_frame() {
    ++frame_;
    for (auto& [type, entries] : removed_) {
        // A removal lasts through the frame after its own. One from frame 5 is kept in frame 6, as
        // 6 < 6 is false, and dropped when frame 7 begins, as 6 < 7.
        std::erase_if(entries, [this](const detail::RemovedEntry& r) { return r.frame + 1 < frame_; });
    }
}

std::uint32_t World::last_run_tick() const {
    // Outside a system the answer is 0.
    return running_.empty() ? 0 : running_.back().first->last_run;
}

void World::enter_system(detail::SystemState& state) {
    // Runs form a stack, so a system entered within another has its own entry. The new tick is
    // stored with the entry and becomes last_run when the system leaves.
    running_.emplace_back(&state, ++change_tick_);
}

void World::leave_system(bool ran) {
    auto [state, tick] = running_.back();
    running_.pop_back();
    // A system that was entered but did not run keeps its old last_run, so what changed in the
    // meantime still counts as new at its next run.
    if (ran) {
        state->last_run = tick;
    }
    // Whatever happens after this run counts as newer than it.
    ++change_tick_;
}

detail::SystemState& World::current_system() {
    return running_.empty() ? outside_state_ : *running_.back().first;
}

Commands& World::commands() {
    return *commands_;
}

void World::flush_commands() {
    if (!commands_->empty()) {
        commands_->apply();
    }
}

void World::add_observer_entry(Entity e, std::type_index type,
                               std::shared_ptr<std::function<void(World&, const void*, Entity)>> run) {
    // Observing a dead entity logs a warning and drops the callback, which keeps a stale handle
    // from attaching to the slot's next owner.
    if (!is_alive(e)) {
        log_warn("could not observe: entity " + e.to_debug_string() + " does not exist");
        return;
    }
    observers_[e.index].push_back(detail::ObserverEntry{type, std::move(run)});
}

void World::run_observers(std::type_index type, const void* event, Entity target) {
    // Copy first: an observer may add observers or despawn its entity.
    std::vector<std::shared_ptr<std::function<void(World&, const void*, Entity)>>> runs;
    // Observers of the target run first, then the global ones. The global ones also run when the
    // target is a placeholder or no longer alive.
    if (!target.is_placeholder() && is_alive(target)) {
        if (auto it = observers_.find(target.index); it != observers_.end()) {
            for (const auto& entry : it->second) {
                if (entry.type == type) {
                    runs.push_back(entry.run);
                }
            }
        }
    }
    for (const auto& entry : global_observers_) {
        if (entry.type == type) {
            runs.push_back(entry.run);
        }
    }
    for (const auto& run : runs) {
        (*run)(*this, event, target);
    }
}

// Ends the process, so callers need not handle a return from a lookup that failed.
void World::missing_resource(const char* type_name) {
    std::fprintf(stderr, "FATAL engine: resource %s does not exist\n", type_name);
    std::abort();
}

}  // namespace engine
