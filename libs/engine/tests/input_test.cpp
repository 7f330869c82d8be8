// Button state per frame, and motion, scroll and pinch summed over one frame.
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.hpp"

namespace engine {
namespace {

// Feeds made-up device input into an app that has InputPlugin and checks what can then be read
// from its resources and events. The apply functions act on the world directly, so a key's new
// state can be read at once, without an update. Each app.update() begins a new frame: a held key
// stays pressed, while the frame's changes and sums start afresh.
TEST(Input, ButtonStateKnowsThisFramesChanges) {
    App app;
    app.add_plugins(InputPlugin{});
    auto& keys = app.world().resource<ButtonInput<KeyCode>>();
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
    // Captured by reference, so clearing it later gives a frame without input while the system
    // stays registered.
    bool feed = true;
    // Stands in for the window backend, which feeds input in the pre-update stage.
    app.add_systems(Stage::PreUpdate, [&](World& w) {
        if (!feed) {
            return;
        }
        apply_mouse_motion(w, {3.0F, -1.0F});
        apply_mouse_motion(w, {2.0F, 4.0F});
        apply_mouse_wheel(w, MouseWheel{MouseScrollUnit::Pixel, 0.0F, 10.0F, {}});
        apply_mouse_wheel(w, MouseWheel{MouseScrollUnit::Pixel, 0.0F, 6.0F, {}});
        apply_pinch(w, 0.25F);
    });
    // The Update system overwrites these each frame, so the checks after update() see what a
    // system saw during that frame.
    glm::vec2 motion{0.0F};
    AccumulatedMouseScroll scroll;
    std::vector<PinchGesture> pinches;
    app.add_systems(Stage::Update, [&](World& w) {
        motion = w.resource<AccumulatedMouseMotion>().delta;
        scroll = w.resource<AccumulatedMouseScroll>();
        pinches = w.read_events<PinchGesture>();
    });
    app.update();
    // 3 + 2 = 5 and -1 + 4 = 3; the wheel gives 10 + 6 = 16.
    EXPECT_EQ(motion, glm::vec2(5.0F, 3.0F));
    EXPECT_EQ(scroll.unit, MouseScrollUnit::Pixel);
    EXPECT_EQ(scroll.delta, glm::vec2(0.0F, 16.0F));
    ASSERT_EQ(pinches.size(), 1U);
    EXPECT_FLOAT_EQ(pinches[0].delta, 0.25F);
    feed = false;
    app.update();
    EXPECT_EQ(motion, glm::vec2(0.0F));
    EXPECT_EQ(scroll.delta, glm::vec2(0.0F));
    EXPECT_TRUE(pinches.empty());
}

}  // namespace
}  // namespace engine
