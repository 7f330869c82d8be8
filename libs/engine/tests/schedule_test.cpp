// Stage order, start-up, run conditions, the 64 Hz fixed-rate accumulator, and what each system
// sees relative to its own last run (Added, Changed, removals, locals).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core_fixtures.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace engine::test;

using namespace std::chrono_literals;

// Drives an app frame by frame with update() and compares what its systems recorded with the full
// expected sequence. The systems write into local variables captured by reference, and these
// outlive every update. Time is pinned to a set step or read from a FakeClock, so the results
// don't depend on the machine's speed. The later tests change entities between updates, or switch
// a system off for some frames, to show what that system sees when it next runs.
TEST(Schedule, StagesRunInOrderAndStartupOnlyOnce) {
    App app;
    app.add_plugins(TimePlugin{});
    // 1,000,000,000 ns / 64 is 15,625,000 ns with no remainder, so no fraction is left over to add
    // or drop a step in either frame.
    app.insert_resource(TimeUpdateStrategy{{}, Duration(15'625'000)});  // exactly one fixed step per frame
    std::vector<std::string> log;
    // The inner lambda copies name, because the parameter is gone once note returns; log is shared
    // by reference.
    auto note = [&log](std::string name) { return [&log, name](World&) { log.push_back(name); }; };
    // Added in reverse so the order comes from the stages, not from insertion.
    app.add_systems(Stage::Last, note("last"));
    app.add_systems(Stage::Render, note("render"));
    app.add_systems(Stage::PostUpdate, note("post"));
    app.add_systems(Stage::Update, note("update"));
    app.add_systems(Stage::FixedPreUpdate, note("fixed"));
    app.add_systems(Stage::PreUpdate, note("pre"));
    app.add_systems(Stage::First, note("first"));
    app.add_systems(Stage::Startup, note("startup"));
    app.update();
    app.update();
    EXPECT_EQ(
        log, (std::vector<std::string>{"startup", "first", "pre", "fixed", "update", "post", "render", "last",
                                       "first", "pre", "fixed", "update", "post", "render", "last"}));
}

TEST(Schedule, RunConditionsGateTheirSystemEachFrame) {
    App app;
    struct Connected {
        bool value = false;
    };
    app.init_resource<Connected>();
    auto is_connected = [](World& w) { return w.resource<Connected>().value; };
    int connected_runs = 0;
    int disconnected_runs = 0;
    // The condition is asked again each frame: it is false in the first and true in the next two,
    // hence 2 runs here and 1 for the negated system.
    app.add_systems(Stage::Update, system([&](World&) { ++connected_runs; }).run_if(is_connected));
    app.add_systems(Stage::Update, system([&](World&) { ++disconnected_runs; }).run_if(not_(is_connected)));
    app.update();
    app.world().resource<Connected>().value = true;
    app.update();
    app.update();
    EXPECT_EQ(connected_runs, 2);
    EXPECT_EQ(disconnected_runs, 1);
}

// Holds no state; it only carries the frame rate as the test parameter.
class FixedRate : public testing::TestWithParam<int> {};

TEST_P(FixedRate, RunsSixtyFourTimesPerSimulatedSecondWhateverTheFrameRate) {
    const int fps = GetParam();
    App app;
    app.add_plugins(TimePlugin{});
    auto clock = std::make_shared<FakeClock>();
    // The lambda holds its own shared_ptr to the clock, so the test can move the time between
    // updates by writing now_ns.
    app.insert_resource(TimeUpdateStrategy{[clock] { return Duration(clock->now_ns); }, std::nullopt});
    int fixed_runs = 0;
    float fixed_delta = 0.0F;
    float frame_delta_in_update = 0.0F;
    app.add_systems(Stage::FixedPreUpdate, [&](World& w) {
        ++fixed_runs;
        // The same Time resource gives the fixed step here and the frame's own delta in Update.
        fixed_delta = w.resource<Time>().delta_secs();
    });
    app.add_systems(Stage::Update,
                    [&](World& w) { frame_delta_in_update = w.resource<Time>().delta_secs(); });
    // Runs fps * 3 + 1 updates: the one at k = 0 only sets the starting time. At 7 fps, 22 updates
    // span 21 intervals, which make 3 seconds.
    for (int k = 0; k <= fps * 3; ++k) {
        // Multiplying before dividing keeps rounding from adding up: at 7 fps single times are cut
        // to whole nanoseconds, yet k = 21 lands on exactly 3,000,000,000.
        clock->now_ns = static_cast<std::int64_t>(k) * 1'000'000'000LL / fps;
        app.update();
    }
    // At 7 fps a frame covers about 9.14 steps, so one update must run several; at 240 fps most
    // updates run none. The total is 192 either way.
    EXPECT_EQ(fixed_runs, 64 * 3);
    EXPECT_FLOAT_EQ(fixed_delta, 1.0F / 64.0F);
    EXPECT_NEAR(frame_delta_in_update, 1.0F / static_cast<float>(fps), 1e-6F);
    EXPECT_EQ(app.world().resource<Time>().elapsed(), 3s);
}

// Rates below, equal to and above the 64 Hz step.
INSTANTIATE_TEST_SUITE_P(FrameRates, FixedRate, testing::Values(7, 30, 60, 64, 144, 240));

TEST(Schedule, AddedIsRelativeToTheLastRunOfTheQueryingSystem) {
    App app;
    std::vector<std::vector<int>> seen_by_every_frame;
    std::vector<std::vector<int>> seen_by_sometimes;
    bool run_sometimes = true;
    int next = 0;
    // Spawned through commands in Update, yet expected by the PostUpdate readers of the same
    // frame.
    app.add_systems(Stage::Update, [&](World& w) { w.commands().spawn(Position{next++}); });
    // Each call makes a separate system with its own last run, which is what Added is measured
    // against.
    auto collect = [](std::vector<std::vector<int>>& into) {
        return [&into](World& w) {
            std::vector<int> xs;
            for (auto [e, p] : w.query<Position>(Added<Position>{})) {
                xs.push_back(p.x);
            }
            // Pushed even when empty, so there is one entry per run.
            into.push_back(xs);
        };
    };
    app.add_systems(Stage::PostUpdate, collect(seen_by_every_frame));
    app.add_systems(Stage::PostUpdate,
                    system(collect(seen_by_sometimes)).run_if([&](World&) { return run_sometimes; }));

    app.update();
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
    // Spawned before the system has ever run, so its first run reports both.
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
    // Mutable access through get_mut marks the component as changed, so the next run lists b alone
    // and the one after lists nothing.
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

    // Despawning the entity and removing only the component both count as a removal of Position; b
    // itself stays alive.
    app.world().commands().entity(a).despawn();
    app.world().commands().entity(b).remove<Position>();
    app.world().flush_commands();
    app.update();
    app.update();
    EXPECT_EQ(seen, (std::vector<std::vector<Entity>>{{a, b}, {}}));
    EXPECT_TRUE(app.world().is_alive(b));

    // A removal the reader does not look at for two frames is gone.
    reader_runs = false;
    // The reader is off for the next two updates, so by the third this removal has expired and the
    // last entry is empty.
    app.world().despawn(c);
    app.update();
    app.update();
    reader_runs = true;
    app.update();
    EXPECT_EQ(seen.back(), std::vector<Entity>{});
}

TEST(Schedule, LocalsArePrivateToEachSystem) {
    App app;
    std::vector<int> counts;
    // Registered twice below. A counter shared by both systems would give 1, 2, 3, 4 instead of 1,
    // 1, 2, 2.
    auto counter = [&](World& w) { counts.push_back(++w.local<int>()); };
    app.add_systems(Stage::Update, {counter, counter});
    app.update();
    app.update();
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2}));
}

}  // namespace
}  // namespace engine
