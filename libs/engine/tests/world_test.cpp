// Entities with generations, components and queries with filters.
#include <gtest/gtest.h>

#include <vector>

#include "core_fixtures.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace engine::test;

// An id is a slot index plus a generation, printed with a "v" between them. Despawning frees slot
// 0 and the next spawn reuses it as 0v2, so the old 0v1 fails the liveness check and its lookup
// gives null instead of the new entity's data.
TEST(World, EntitiesCarryGenerationsSoStaleIdsNameNothing) {
    World world;
    const Entity a = world.spawn(Position{1});
    EXPECT_EQ(a.to_debug_string(), "0v1");
    EXPECT_TRUE(world.despawn(a));
    EXPECT_FALSE(world.despawn(a));
    const Entity b = world.spawn(Position{2});
    EXPECT_EQ(b.index, a.index);
    EXPECT_EQ(b.to_debug_string(), "0v2");
    EXPECT_FALSE(world.is_alive(a));
    EXPECT_EQ(world.get<Position>(a), nullptr);
    ASSERT_NE(world.get<Position>(b), nullptr);
    EXPECT_EQ(world.get<Position>(b)->x, 2);
}

TEST(World, QueriesMatchAllComponentsAndFilters) {
    World world;
    const Entity moving = world.spawn(Position{1}, Velocity{1});
    const Entity marked = world.spawn(Position{2}, Velocity{2}, Marker{});
    world.spawn(Position{3});

    std::vector<Entity> both;
    // Each item is the entity followed by references to its components, so the addition writes
    // into the world: 1 + 1 gives the 2 read back below.
    for (auto [e, p, v] : world.query<Position, Velocity>()) {
        p.x += v.dx;
        both.push_back(e);
    }
    EXPECT_EQ(both, (std::vector<Entity>{moving, marked}));
    EXPECT_EQ(world.get<Position>(moving)->x, 2);

    const auto with = world.query<Position>(With<Marker>{});
    ASSERT_EQ(with.size(), 1U);
    EXPECT_EQ(std::get<0>(with[0]), marked);
    EXPECT_EQ(world.query<Position>(Without<Velocity>{}).size(), 1U);
    // With no component types the filters alone decide. Two entities have a Velocity and one of
    // those has a Marker, which leaves one.
    EXPECT_EQ(world.query<>(With<Velocity>{}, Without<Marker>{}).size(), 1U);
    // A single-result query is empty when several entities match, here three, and has a value when
    // exactly one does.
    EXPECT_FALSE(world.query_single<Position>().has_value());
    EXPECT_TRUE(world.query_single<Marker>().has_value());
}

}  // namespace
}  // namespace engine
