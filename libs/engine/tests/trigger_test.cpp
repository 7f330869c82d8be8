// Observers: per entity, run at trigger_targets, attached at spawn by commands.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core_fixtures.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace engine::test;

// Poke is the event that the tests send with trigger_targets, and its strength lets them tell
// which triggers reached an observer. Observers run during the trigger call, but commands they
// queue take effect at flush_commands.
struct Poke {
    int strength = 0;
};

TEST(Observers, RunForTriggersOnTheirEntityOnly) {
    World world;
    const Entity a = world.spawn(Position{});
    const Entity b = world.spawn(Position{});
    std::vector<std::pair<Entity, int>> calls;
    world.observe<Poke>(a, [&](const Trigger<Poke>& t, World& w) {
        calls.emplace_back(t.entity(), t.event().strength);
        w.commands().entity(t.entity()).insert(Marker{});
    });
    world.trigger_targets(Poke{3}, a);
    // Nothing observes b, so strength 4 must not show up in calls.
    world.trigger_targets(Poke{4}, b);
    world.flush_commands();
    EXPECT_EQ(calls, (std::vector<std::pair<Entity, int>>{{a, 3}}));
    EXPECT_TRUE(world.has<Marker>(a));

    // Despawning drops the observers; the reused slot starts without them.
    world.despawn(a);
    // The checks below mean something only if the new entity gets the same index; a leftover
    // observer would then add a second entry to calls.
    const Entity reused = world.spawn(Position{});
    ASSERT_EQ(reused.index, a.index);
    world.trigger_targets(Poke{5}, reused);
    EXPECT_EQ(calls.size(), 1U);
}

TEST(Observers, AttachedByCommandsAtSpawn) {
    World world;
    int seen = 0;
    // id() hands out the entity before the flush, but the trigger waits until after it, when the
    // queued spawn and observer have been applied.
    const Entity e = world.commands()
                         .spawn(Position{})
                         .observe<Poke>([&](const Trigger<Poke>& t, World&) { seen += t.event().strength; })
                         .id();
    world.flush_commands();
    world.trigger_targets(Poke{2}, e);
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace engine
