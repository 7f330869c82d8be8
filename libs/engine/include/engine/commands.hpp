// Deferred world changes: systems queue spawns, despawns, inserts and removals that the schedule
// applies after the system ends, so queries stay valid while a system runs.
#pragma once

#include <utility>
#include <vector>

#include "engine/entity.hpp"
#include "engine/log.hpp"
#include "engine/unique_function.hpp"
#include "engine/world.hpp"

namespace engine {

class Commands;

/// Commands aimed at one entity.
class EntityCommands {
  public:
    EntityCommands(Commands& commands, Entity entity) : commands_(&commands), entity_(entity) {}
    /// The entity (already reserved for spawns).
    [[nodiscard]] Entity id() const { return entity_; }
    /// Queues inserting components (a gone entity: a warning).
    template <class... Cs>
    EntityCommands& insert(Cs... components);
    /// Queues removing component T (a missing component: nothing; a gone entity: a warning).
    template <class T>
    EntityCommands& remove();
    /// Queues despawning the entity (an entity already gone: a warning, not an error).
    void despawn();
    /// Queues attaching an observer of E: f(const Trigger<E>&, World&).
    template <class E, class F>
    EntityCommands& observe(F f);

  private:
    Commands* commands_;
    Entity entity_{};
};

/// The queue of deferred changes of one world.
class Commands {
  public:
    explicit Commands(World& world) : world_(&world) {}
    /// Reserves an entity now and queues inserting its components.
    template <class... Cs>
    EntityCommands spawn(Cs... components) {
        const Entity e = world_->spawn_empty();
        if constexpr (sizeof...(Cs) > 0) {
            queue([e, ... cs = std::move(components)](World& w) mutable { w.insert(e, std::move(cs)...); });
        }
        return EntityCommands(*this, e);
    }
    /// Commands for an existing entity.
    EntityCommands entity(Entity e) { return EntityCommands(*this, e); }
    /// Queues inserting or replacing a resource.
    template <class T>
    void insert_resource(T value) {
        queue([v = std::move(value)](World& w) mutable { w.insert_resource(std::move(v)); });
    }
    /// Queues removing a resource.
    template <class T>
    void remove_resource() {
        queue([](World& w) { w.remove_resource<T>(); });
    }
    /// Queues any change.
    void queue(UniqueFunction<void(World&)> command) { queue_.push_back(std::move(command)); }
    /// Applies the queue in order (commands queued meanwhile run too).
    void apply();
    [[nodiscard]] bool empty() const { return queue_.empty(); }

  private:
    World* world_;
    std::vector<UniqueFunction<void(World&)>> queue_;
};

template <class... Cs>
EntityCommands& EntityCommands::insert(Cs... components) {
    const Entity e = entity_;
    commands_->queue([e, ... cs = std::move(components)](World& w) mutable {
        if (!w.insert(e, std::move(cs)...)) {
            log_warn("could not insert components: entity " + e.to_debug_string() + " does not exist");
        }
    });
    return *this;
}

template <class T>
EntityCommands& EntityCommands::remove() {
    const Entity e = entity_;
    commands_->queue([e](World& w) {
        if (!w.is_alive(e)) {
            log_warn("could not remove a component: entity " + e.to_debug_string() + " does not exist");
            return;
        }
        (void)w.remove<T>(e);
    });
    return *this;
}

template <class E, class F>
EntityCommands& EntityCommands::observe(F f) {
    const Entity e = entity_;
    commands_->queue([e, fn = std::move(f)](World& w) mutable { w.observe<E>(e, std::move(fn)); });
    return *this;
}

}  // namespace engine
