// Frame time and timers.
#include <gtest/gtest.h>

#include <memory>

#include "core_fixtures.hpp"
#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace engine::test;

using namespace std::chrono_literals;

// Checks that the first update reports no elapsed time even though the clock already stands at 5
// seconds, and how timers treat ticks longer than their period. The timer tests call tick()
// directly, without an app, so each result follows from the durations passed in.
TEST(Time, FirstFrameHasZeroDelta) {
    App app;
    app.add_plugins(TimePlugin{});
    auto clock = std::make_shared<FakeClock>();
    clock->now_ns = 5'000'000'000LL;
    app.insert_resource(TimeUpdateStrategy{[clock] { return Duration(clock->now_ns); }, std::nullopt});
    app.update();
    EXPECT_EQ(app.world().resource<Time>().delta(), Duration(0));
}

TEST(Timer, RepeatingTimerCountsPeriodsAndKeepsTheRest) {
    Timer timer = Timer::from_seconds(2.0F, TimerMode::Repeating);
    timer.tick(1500ms);
    EXPECT_FALSE(timer.just_finished());
    // 1500 + 1000 = 2500 ms: one full period of 2000, with 500 left over.
    timer.tick(1000ms);
    EXPECT_TRUE(timer.just_finished());
    EXPECT_EQ(timer.times_finished_this_tick(), 1U);
    EXPECT_EQ(timer.elapsed(), 500ms);
    // 500 + 4000 = 4500 ms: two periods within a single tick, with 500 left again.
    timer.tick(4000ms);
    EXPECT_EQ(timer.times_finished_this_tick(), 2U);
    timer.tick(100ms);
    EXPECT_FALSE(timer.just_finished());
}

TEST(Timer, OnceTimerFinishesOnce) {
    Timer timer = Timer::from_seconds(1.0F, TimerMode::Once);
    timer.tick(3s);
    EXPECT_TRUE(timer.just_finished());
    EXPECT_TRUE(timer.finished());
    // finished() stays true, while just_finished() holds only for the tick that reached the end.
    timer.tick(3s);
    EXPECT_FALSE(timer.just_finished());
    EXPECT_TRUE(timer.finished());
}

}  // namespace
}  // namespace engine
