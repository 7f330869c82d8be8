// Commands: deferred to the end of their system, warnings for entities that are gone, owned values.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core_fixtures.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace engine::test;

// Checks that work queued through World::commands leaves the world alone until a flush, which
// comes when a system ends or when flush_commands is called. A command whose entity has died by
// then turns into a warning, and queued values are moved, not copied.
TEST(Commands, AreDeferredUntilTheSystemEnds) {
    App app;
    Entity spawned;
    std::size_t during = 0;
    std::size_t after = 0;
    app.add_systems(Stage::Update, {[&](World& w) {
                                        spawned = w.commands().spawn(Position{7}, Velocity{1}).id();
                                        during = w.query<Position>().size();
                                    },
                                    [&](World& w) { after = w.query<Position, Velocity>().size(); }});
    app.update();
    // The first system does not see its own spawn, though it already has the id; the second one,
    // in the same stage, does, so the flush lies between them.
    EXPECT_EQ(during, 0U);
    EXPECT_EQ(after, 1U);
    EXPECT_EQ(app.world().get<Position>(spawned)->x, 7);

    auto& commands = app.world().commands();
    commands.entity(spawned).insert(Marker{}).remove<Velocity>();
    commands.insert_resource(std::string("resource"));
    app.world().flush_commands();
    EXPECT_TRUE(app.world().has<Marker>(spawned));
    EXPECT_FALSE(app.world().has<Velocity>(spawned));
    EXPECT_EQ(app.world().resource<std::string>(), "resource");
}

TEST(Commands, DespawnOfAnEntityAlreadyGoneIsOnlyAWarning) {
    World world;
    const Entity e = world.spawn(Position{});
    // All four commands are queued while the entity is alive. The first despawn succeeds, and the
    // other three find it gone during the flush.
    world.commands().entity(e).despawn();
    world.commands().entity(e).despawn();
    world.commands().entity(e).remove<Position>();
    world.commands().entity(e).insert(Velocity{});
    // The warnings are written to standard error during the flush, so capturing has to begin
    // before it.
    testing::internal::CaptureStderr();
    world.flush_commands();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(world.is_alive(e));
    EXPECT_NE(log.find("WARN engine: could not despawn entity 0v1"), std::string::npos) << log;
    EXPECT_NE(log.find("could not remove a component"), std::string::npos) << log;
    EXPECT_NE(log.find("could not insert components"), std::string::npos) << log;
}

TEST(Commands, CanCarryComponentsThatCannotBeCopied) {
    World world;
    // A unique_ptr compiles here only if it is moved at every step from the queue into the world.
    auto owned = std::make_unique<int>(5);
    const Entity e = world.commands().spawn(std::move(owned)).id();
    world.flush_commands();
    ASSERT_NE(world.get<std::unique_ptr<int>>(e), nullptr);
    EXPECT_EQ(**world.get<std::unique_ptr<int>>(e), 5);
}

}  // namespace
}  // namespace engine
