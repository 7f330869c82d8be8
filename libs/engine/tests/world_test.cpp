// Entities, components, queries with filters and Added, removal tracking, commands, resources,
// per-system locals and observers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace engine {
namespace {

struct Position {
    int x = 0;
};
struct Velocity {
    int dx = 0;
};
struct Marker {};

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

TEST(Schedule, AddedIsRelativeToTheLastRunOfTheQueryingSystem) {
    App app;
    std::vector<std::vector<int>> seen_by_every_frame;
    std::vector<std::vector<int>> seen_by_sometimes;
    bool run_sometimes = true;
    int next = 0;
    // The spawn is queued; the {0} expected for the first frame relies on the queue being applied
    // before PostUpdate runs.
    app.add_systems(Stage::Update, [&](World& w) { w.commands().spawn(Position{next++}); });
    // Builds a system that appends one list per run, even an empty one, so the outer size counts
    // the runs. The target vector is held by reference and must outlive the updates.
    auto collect = [](std::vector<std::vector<int>>& into) {
        return [&into](World& w) {
            std::vector<int> xs;
            for (auto [e, p] : w.query<Position>(Added<Position>{})) {
                xs.push_back(p.x);
            }
            into.push_back(xs);
        };
    };
    app.add_systems(Stage::PostUpdate, collect(seen_by_every_frame));
    app.add_systems(Stage::PostUpdate,
                    system(collect(seen_by_sometimes)).run_if([&](World&) { return run_sometimes; }));

    app.update();
    // Frames two and three spawn 1 and 2 while this reader is skipped. Frame four spawns 3 before
    // the reader runs again, so its second list is {1, 2, 3}.
    run_sometimes = false;
    app.update();
    app.update();
    run_sometimes = true;
    app.update();

    EXPECT_EQ(seen_by_every_frame, (std::vector<std::vector<int>>{{0}, {1}, {2}, {3}}));
    // Skipped frames are not lost: the next run sees everything added since its last run.
    EXPECT_EQ(seen_by_sometimes, (std::vector<std::vector<int>>{{0}, {1, 2, 3}}));
}

TEST(Schedule, ChangedSeesMarkedAndNewComponentsOnce) {
    App app;
    const Entity a = app.world().spawn(Position{1});
    const Entity b = app.world().spawn(Position{2});
    std::vector<std::vector<Entity>> seen;
    app.add_systems(Stage::Update, [&](World& w) {
        std::vector<Entity> es;
        for (auto [e, p] : w.query<Position>(Changed<Position>{})) {
            es.push_back(e);
        }
        seen.push_back(es);
    });
    app.update();
    // Mutable access marks the component as changed. The second run therefore lists only b, and
    // the third, with no access in between, lists nothing.
    app.world().get_mut<Position>(b)->x = 5;
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<std::vector<Entity>>{{a, b}, {b}, {}}));
}

TEST(Schedule, RemovedComponentsAreSeenOnceAndOnlyWithinTwoFrames) {
    App app;
    const Entity a = app.world().spawn(Position{1}, Marker{});
    const Entity b = app.world().spawn(Position{2});
    const Entity c = app.world().spawn(Position{3});
    std::vector<std::vector<Entity>> seen;
    bool reader_runs = true;
    app.add_systems(Stage::Update, system([&](World& w) {
                                       seen.push_back(w.removed<Position>());
                                   }).run_if([&](World&) { return reader_runs; }));

    // Despawning an entity and removing its component both count as a removal of Position,
    // reported in the order they were applied.
    app.world().commands().entity(a).despawn();
    app.world().commands().entity(b).remove<Position>();
    app.world().flush_commands();
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<std::vector<Entity>>{{a, b}, {}}));
    EXPECT_TRUE(app.world().is_alive(b));

    // A removal the reader does not look at for two frames is gone.
    reader_runs = false;
    // The removal comes before two updates in which the reader is skipped, so by the third update
    // its record has expired and the reader pushes an empty list.
    app.world().despawn(c);
    app.update();
    app.update();
    reader_runs = true;
    app.update();
    EXPECT_EQ(seen.back(), std::vector<Entity>{});
}

TEST(Commands, AreDeferredUntilTheSystemEnds) {
    App app;
    Entity spawned;
    std::size_t during = 0;
    std::size_t after = 0;
    // Commands are applied between two systems of the same stage: the spawning system still counts
    // 0 entities, the next one counts 1. The id is handed out at once, before a query can find the
    // entity.
    app.add_systems(Stage::Update, {[&](World& w) {
                                        spawned = w.commands().spawn(Position{7}, Velocity{1}).id();
                                        during = w.query<Position>().size();
                                    },
                                    [&](World& w) { after = w.query<Position, Velocity>().size(); }});
    app.update();
    EXPECT_EQ(during, 0U);
    EXPECT_EQ(after, 1U);
    EXPECT_EQ(app.world().get<Position>(spawned)->x, 7);

    auto& commands = app.world().commands();
    commands.entity(spawned).insert(Marker{}).remove<Velocity>();
    // Resources are looked up by type, so the value is made a std::string here to match the type
    // asked for below.
    commands.insert_resource(std::string("resource"));
    app.world().flush_commands();
    EXPECT_TRUE(app.world().has<Marker>(spawned));
    EXPECT_FALSE(app.world().has<Velocity>(spawned));
    EXPECT_EQ(app.world().resource<std::string>(), "resource");
}

TEST(Commands, DespawnOfAnEntityAlreadyGoneIsOnlyAWarning) {
    World world;
    const Entity e = world.spawn(Position{});
    // All four commands are queued while the entity is still alive, so nothing fails until the
    // flush. The first despawn then succeeds, the other three find the entity gone, and a failure
    // does not stop the commands behind it.
    world.commands().entity(e).despawn();
    world.commands().entity(e).despawn();
    world.commands().entity(e).remove<Position>();
    world.commands().entity(e).insert(Velocity{});
    // Capture has to start before the flush, since that is when the warnings are written.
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
    // A unique_ptr can only be moved, so the queue must store and apply the spawn without a copy.
    // The component is the pointer itself, hence the double dereference below.
    auto owned = std::make_unique<int>(5);
    const Entity e = world.commands().spawn(std::move(owned)).id();
    world.flush_commands();
    ASSERT_NE(world.get<std::unique_ptr<int>>(e), nullptr);
    EXPECT_EQ(**world.get<std::unique_ptr<int>>(e), 5);
}

TEST(Schedule, LocalsArePrivateToEachSystem) {
    App app;
    std::vector<int> counts;
    // The same lambda is registered twice, and each registration gets its own int starting at 0.
    // Two frames give 1, 1, 2, 2; a counter shared by type would give 1, 2, 3, 4.
    auto counter = [&](World& w) { counts.push_back(++w.local<int>()); };
    app.add_systems(Stage::Update, {counter, counter});
    app.update();
    app.update();
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2}));
}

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
        // The observer changes the world through commands, so the marker is checked only after the
        // flush.
        w.commands().entity(t.entity()).insert(Marker{});
    });
    world.trigger_targets(Poke{3}, a);
    world.trigger_targets(Poke{4}, b);
    world.flush_commands();
    EXPECT_EQ(calls, (std::vector<std::pair<Entity, int>>{{a, 3}}));
    EXPECT_TRUE(world.has<Marker>(a));

    // Despawning drops the observers; the reused slot starts without them.
    world.despawn(a);
    // The index is the same but the generation is new; an observer still tied to the slot would
    // fire here and make the count 2.
    const Entity reused = world.spawn(Position{});
    ASSERT_EQ(reused.index, a.index);
    world.trigger_targets(Poke{5}, reused);
    EXPECT_EQ(calls.size(), 1U);
}

TEST(Observers, AttachedByCommandsAtSpawn) {
    World world;
    int seen = 0;
    // The observer is queued along with the spawn, for an entity that queries cannot find yet. The
    // flush has to come before the trigger so that both are in place.
    const Entity e = world.commands()
                         .spawn(Position{})
                         .observe<Poke>([&](const Trigger<Poke>& t, World&) { seen += t.event().strength; })
                         .id();
    world.flush_commands();
    world.trigger_targets(Poke{2}, e);
    EXPECT_EQ(seen, 2);
}

TEST(Assets, HandlesGetAndChangeVersions) {
    Assets<Image> images;
    // Two pixels of four bytes each, so the colour appears twice in the data.
    const Handle<Image> h = images.add(Image::filled(2, 1, {1, 2, 3, 4}));
    ASSERT_NE(images.get(h), nullptr);
    EXPECT_EQ(images.get(h)->data, (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    const auto v0 = images.version(h.id());
    // Mutable access raises the version, so code that remembered the earlier one can tell that the
    // image may have changed.
    images.get_mut(h)->data[0] = 9;
    EXPECT_GT(images.version(h.id()), v0);
    const Handle<Image> copy = h;
    EXPECT_EQ(copy, h);
    // Removal hands the image back, including the byte written above. The handles still exist
    // afterwards but find nothing.
    EXPECT_EQ(images.remove(h)->data[0], 9);
    EXPECT_EQ(images.get(h), nullptr);
    EXPECT_EQ(images.get_mut(h), nullptr);
    EXPECT_FALSE(images.remove(h).has_value());
}

TEST(Assets, UnreferencedAssetsAreDropped) {
    Assets<Mesh> meshes;
    // The optional lets the test give up its handle midway. A plain id does not keep the mesh
    // alive: once the handle is reset, the next drop_unused removes it.
    std::optional<Handle<Mesh>> h = meshes.add(Mesh::plane({1.0F, 1.0F}));
    const AssetId id = h->id();
    meshes.drop_unused();
    EXPECT_TRUE(meshes.contains_id(id));
    h.reset();
    meshes.drop_unused();
    EXPECT_FALSE(meshes.contains_id(id));
}

}  // namespace
}  // namespace engine
