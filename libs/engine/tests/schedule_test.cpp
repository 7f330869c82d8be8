// Stage order, start-up, run conditions, frame time, the 64 Hz fixed-rate accumulator and timers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;

TEST(Schedule, StagesRunInOrderAndStartupOnlyOnce) {
    App app;
    app.add_plugins(TimePlugin{});
    app.insert_resource(TimeUpdateStrategy{{}, Duration(15'625'000)});  // exactly one fixed step per frame
    std::vector<std::string> log;
    // The name is copied into the returned system because the parameter is gone by the time the
    // stage runs. The log is captured by reference, so all systems write to the same list.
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
    // Two updates give two full rounds of stages. Start-up appears once, ahead of the first round,
    // and the fixed stage falls between pre-update and update.
    EXPECT_EQ(
        log, (std::vector<std::string>{"startup", "first", "pre", "fixed", "update", "post", "render", "last",
                                       "first", "pre", "fixed", "update", "post", "render", "last"}));
}

TEST(Schedule, RunConditionsGateTheirSystemEachFrame) {
    App app;
    // The flag starts out false, so the first frame belongs to the negated condition.
    struct Connected {
        bool value = false;
    };
    app.init_resource<Connected>();
    auto is_connected = [](World& w) { return w.resource<Connected>().value; };
    int connected_runs = 0;
    int disconnected_runs = 0;
    app.add_systems(Stage::Update, system([&](World&) { ++connected_runs; }).run_if(is_connected));
    app.add_systems(Stage::Update, system([&](World&) { ++disconnected_runs; }).run_if(not_(is_connected)));
    app.update();
    // Changed between frames to show that conditions are evaluated anew: frame 1 counts as
    // disconnected, frames 2 and 3 as connected.
    app.world().resource<Connected>().value = true;
    app.update();
    app.update();
    EXPECT_EQ(connected_runs, 2);
    EXPECT_EQ(disconnected_runs, 1);
}

// A clock that the test moves: frame k of a run at `fps` happens at k / fps seconds.
struct FakeClock {
    std::int64_t now_ns = 0;
};

// The parameter is the frame rate in frames per second.
class FixedRate : public testing::TestWithParam<int> {};

TEST_P(FixedRate, RunsSixtyFourTimesPerSimulatedSecondWhateverTheFrameRate) {
    const int fps = GetParam();
    App app;
    app.add_plugins(TimePlugin{});
    // Shared between the test, which moves the clock, and the time source below, which reads it on
    // each call.
    auto clock = std::make_shared<FakeClock>();
    app.insert_resource(TimeUpdateStrategy{[clock] { return Duration(clock->now_ns); }, std::nullopt});
    int fixed_runs = 0;
    float fixed_delta = 0.0F;
    float frame_delta_in_update = 0.0F;
    // The same Time resource is read in both stages. Here it reports the fixed step of 1/64 s,
    // while the Update system below sees the length of the whole frame.
    app.add_systems(Stage::FixedPreUpdate, [&](World& w) {
        ++fixed_runs;
        fixed_delta = w.resource<Time>().delta_secs();
    });
    app.add_systems(Stage::Update,
                    [&](World& w) { frame_delta_in_update = w.resource<Time>().delta_secs(); });
    // The first frame only sets the starting point and has zero delta, so the bound is inclusive:
    // 3 * fps further frames add up to exactly 3 s.
    for (int k = 0; k <= fps * 3; ++k) {
        // Multiplying before dividing keeps rounding from piling up. At 7 fps a rounded step of
        // 142,857,142 ns added 21 times would end 18 ns short of 3 s, and the last of the 192
        // fixed runs would be missing. The cast keeps the product in 64 bits.
        clock->now_ns = static_cast<std::int64_t>(k) * 1'000'000'000LL / fps;
        app.update();
    }
    EXPECT_EQ(fixed_runs, 64 * 3);
    EXPECT_FLOAT_EQ(fixed_delta, 1.0F / 64.0F);
    EXPECT_NEAR(frame_delta_in_update, 1.0F / static_cast<float>(fps), 1e-6F);
    EXPECT_EQ(app.world().resource<Time>().elapsed(), 3s);
}

// The rates lie below, at and above 64. At 7 fps a frame has to catch up on about nine fixed
// steps, while at 240 most frames run none.
INSTANTIATE_TEST_SUITE_P(FrameRates, FixedRate, testing::Values(7, 30, 60, 64, 144, 240));

TEST(Schedule, FirstFrameHasZeroDelta) {
    App app;
    app.add_plugins(TimePlugin{});
    auto clock = std::make_shared<FakeClock>();
    // The clock starts at 5 s to show that its first reading is taken as the starting point and
    // not as time that has passed.
    clock->now_ns = 5'000'000'000LL;
    app.insert_resource(TimeUpdateStrategy{[clock] { return Duration(clock->now_ns); }, std::nullopt});
    app.update();
    EXPECT_EQ(app.world().resource<Time>().delta(), Duration(0));
}

TEST(Timer, RepeatingTimerCountsPeriodsAndKeepsTheRest) {
    Timer timer = Timer::from_seconds(2.0F, TimerMode::Repeating);
    timer.tick(1500ms);
    EXPECT_FALSE(timer.just_finished());
    // 1500 + 1000 = 2500 ms: one period of 2000 is complete and 500 carries over.
    timer.tick(1000ms);
    EXPECT_TRUE(timer.just_finished());
    EXPECT_EQ(timer.times_finished_this_tick(), 1U);
    EXPECT_EQ(timer.elapsed(), 500ms);
    // 500 + 4000 = 4500 ms holds two periods, so a single tick can finish more than once. Again
    // 500 is left, and the next 100 completes nothing.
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
    // Being finished lasts, but having just finished is true only for the tick that reached the
    // end.
    timer.tick(3s);
    EXPECT_FALSE(timer.just_finished());
    EXPECT_TRUE(timer.finished());
}

TEST(Input, ButtonStateKnowsThisFramesChanges) {
    App app;
    app.add_plugins(InputPlugin{});
    // The reference is kept across app.update(), so the checks after it rely on the resource
    // staying in the same place.
    auto& keys = app.world().resource<ButtonInput<KeyCode>>();
    // Applied straight to the world, outside a frame, so the change can be seen before any stage
    // has run.
    apply_keyboard_input(app.world(), KeyboardInput{KeyCode::KeyW, true, {}});
    EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
    EXPECT_TRUE(keys.just_pressed(KeyCode::KeyW));
    app.update();  // First stage clears the frame's changes
    EXPECT_TRUE(keys.pressed(KeyCode::KeyW));
    EXPECT_FALSE(keys.just_pressed(KeyCode::KeyW));
    apply_keyboard_input(app.world(), KeyboardInput{KeyCode::KeyW, false, {}});
    EXPECT_TRUE(keys.just_released(KeyCode::KeyW));
    EXPECT_FALSE(keys.pressed(KeyCode::KeyW));
}

TEST(Input, MotionAndScrollAccumulateOverOneFrame) {
    App app;
    app.add_plugins(InputPlugin{});
    bool feed = true;
    // Stands in for the window backend, which feeds input in the pre-update stage.
    app.add_systems(Stage::PreUpdate, [&](World& w) {
        // Turning the feed off lets the second frame run with no input at all.
        if (!feed) {
            return;
        }
        apply_mouse_motion(w, {3.0F, -1.0F});
        apply_mouse_motion(w, {2.0F, 4.0F});
        apply_mouse_wheel(w, MouseWheel{MouseScrollUnit::Pixel, 0.0F, 10.0F, {}});
        apply_mouse_wheel(w, MouseWheel{MouseScrollUnit::Pixel, 0.0F, 6.0F, {}});
        apply_pinch(w, 0.25F);
    });
    // The results are copied out during Update, after the feed in the same frame, and checked once
    // the frame is over.
    glm::vec2 motion{0.0F};
    AccumulatedMouseScroll scroll;
    std::vector<PinchGesture> pinches;
    app.add_systems(Stage::Update, [&](World& w) {
        motion = w.resource<AccumulatedMouseMotion>().delta;
        scroll = w.resource<AccumulatedMouseScroll>();
        pinches = w.read_events<PinchGesture>();
    });
    app.update();
    // The two motions add up per axis: 3 + 2 = 5 and -1 + 4 = 3. The wheel steps do the same, 10 +
    // 6 = 16.
    EXPECT_EQ(motion, glm::vec2(5.0F, 3.0F));
    EXPECT_EQ(scroll.unit, MouseScrollUnit::Pixel);
    EXPECT_EQ(scroll.delta, glm::vec2(0.0F, 16.0F));
    ASSERT_EQ(pinches.size(), 1U);
    EXPECT_FLOAT_EQ(pinches[0].delta, 0.25F);
    feed = false;
    app.update();
    // Zero here means the totals start afresh each frame. The pinch isn't repeated either, because
    // this system has already read it.
    EXPECT_EQ(motion, glm::vec2(0.0F));
    EXPECT_EQ(scroll.delta, glm::vec2(0.0F));
    EXPECT_TRUE(pinches.empty());
}

}  // namespace
}  // namespace engine
