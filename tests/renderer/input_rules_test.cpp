// Camera walking with friction, screen pushing, turning, dragging, scrolling and pinching.
#include "rules/input_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quor_tavrik {
namespace {

// Feeds hand-made input frames to apply_input and checks how keys, pointer motion, scrolling and
// pinches change a pose. Controlled keeps velocity and pose from one step to the next, so a test
// can walk for many frames or try a single one. The camera's walking depends on elapsed time and
// dies away by friction, while a screen shifts or turns by fixed amounts per frame or per unit of
// input. The returned outcome carries what the pose cannot: the end of a selection and a nudge for
// the head orientation.
constexpr float frame_dt = 1.0F / 60.0F;

struct Controlled {
    ControllerTuning tuning;
    glm::vec3 velocity{0.0F};
    Pose pose;

    // A dt of zero counts as unset and becomes 1/60 s, so an elapsed time of zero cannot be tested
    // through here; a negative one passes unchanged. Velocity and pose are updated in place and
    // carry over to the next step.
    ControlOutcome step(ControlTarget target, InputFrame input) {
        if (input.dt == 0.0F) {
            input.dt = frame_dt;
        }
        return apply_input(target, tuning, velocity, pose, input);
    }
};

// A unit quaternion holds cos(a/2) in w and sin(a/2) times the axis in x, y and z, so twice the
// atan2 gives back the signed angle. The axis must have length 1. A turn about a perpendicular
// axis reads as 0, which exposes a turn about the wrong one.
float angle_about(const glm::quat& q, const glm::vec3& axis) {
    return 2.0F * std::atan2(glm::dot(glm::vec3(q.x, q.y, q.z), axis), q.w);
}

TEST(CameraWalk, OneSecondOfWalkingOrRunning) {
    struct Case {
        bool run;
        float distance;
    };
    // 60 frames of 1/60 s at 5 units per second make 5 units; running is three times as fast.
    for (const auto c : {Case{false, 5.0F}, Case{true, 15.0F}}) {
        Controlled cam;
        for (int i = 0; i < 60; ++i) {
            (void)cam.step(ControlTarget::Camera, {.forward = true, .run = c.run});
        }
        // The camera looks along -Z by default.
        EXPECT_NEAR(cam.pose.translation.z, -c.distance, 1e-3F);
        EXPECT_NEAR(cam.pose.translation.x, 0.0F, 1e-6F);
    }
}

TEST(CameraWalk, FrictionHalvesTheSpeedUntilItStops) {
    Controlled cam;
    (void)cam.step(ControlTarget::Camera, {.forward = true});
    ASSERT_FLOAT_EQ(cam.velocity.z, 5.0F);
    float expected = 5.0F;
    int frames = 0;
    while (cam.velocity != glm::vec3(0.0F)) {
        (void)cam.step(ControlTarget::Camera, {});
        expected *= 0.5F;
        ++frames;
        // 5 / 2^12 squared is about 1.5e-6 and is still compared. One halving later the velocity
        // becomes exactly zero, so expected no longer matches it.
        if (expected * expected >= 0.000001F) {
            ASSERT_FLOAT_EQ(cam.velocity.z, expected);
        }
        ASSERT_LT(frames, 100);
    }
    // 5 / 2^13 is the first speed whose square is below 1e-6.
    EXPECT_EQ(frames, 13);
}

TEST(CameraWalk, DiagonalIsNoFaster) {
    Controlled cam;
    (void)cam.step(ControlTarget::Camera, {.forward = true, .right = true});
    // Each axis gets 5 / sqrt(2), about 3.54. Without scaling, the two keys together would give
    // 7.07.
    EXPECT_NEAR(glm::length(cam.velocity), 5.0F, 1e-5F);
    EXPECT_NEAR(cam.velocity.x, cam.velocity.z, 1e-6F);
}

TEST(CameraWalk, MovesAlongItsOwnTurnedDirections) {
    Controlled cam;
    cam.pose.rotation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));  // looking along -X
    (void)cam.step(ControlTarget::Camera, {.forward = true, .dt = 1.0F});
    EXPECT_NEAR(cam.pose.translation.x, -5.0F, 1e-4F);
    (void)cam.step(ControlTarget::Camera, {.up = true, .dt = 1.0F});
    EXPECT_NEAR(cam.pose.translation.y, 5.0F, 1e-4F);
}

TEST(ScreenControl, ForwardPushesAFixedStepPerFrame) {
    Controlled screen;
    for (int i = 0; i < 3; ++i) {
        (void)screen.step(ControlTarget::Screen, {.forward = true, .dt = 0.5F});
    }
    // A frame moves the screen 0.2 whatever its dt: three of 0.5 s give 0.6, and one of 0.001 s
    // takes 0.2 back.
    EXPECT_NEAR(screen.pose.translation.z, 0.6F, 1e-5F);
    (void)screen.step(ControlTarget::Screen, {.back = true, .dt = 0.001F});
    EXPECT_NEAR(screen.pose.translation.z, 0.4F, 1e-5F);
}

TEST(ScreenControl, RotateButtonWithKeysTurnsWithoutMoving) {
    struct Case {
        InputFrame input;
        glm::vec3 axis;
        float angle;
    };
    const Case cases[] = {
        {{.right = true, .rotate_button_held = true}, {0, 1, 0}, 0.02F},
        {{.left = true, .rotate_button_held = true}, {0, 1, 0}, -0.02F},
        {{.forward = true, .rotate_button_held = true}, {1, 0, 0}, -0.02F},
        {{.up = true, .rotate_button_held = true}, {0, 0, 1}, 0.02F},
    };
    for (const auto& c : cases) {
        Controlled screen;
        (void)screen.step(ControlTarget::Screen, c.input);
        EXPECT_NEAR(angle_about(screen.pose.rotation, c.axis), c.angle, 1e-6F);
        EXPECT_EQ(screen.pose.translation, glm::vec3(0.0F));
    }
}

TEST(ScreenControl, TurnsAreAboutWorldAxes) {
    Controlled screen;
    screen.pose.rotation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
    (void)screen.step(ControlTarget::Screen, {.right = true, .rotate_button_held = true});
    const glm::quat expected =
        glm::angleAxis(0.02F, glm::vec3(0, 1, 0)) * glm::angleAxis(glm::half_pi<float>(), glm::vec3(1, 0, 0));
    // q and -q are the same turn, hence the absolute value. A turn about the screen's own Y axis
    // would give about 0.9999 here and fail.
    EXPECT_NEAR(std::fabs(glm::dot(screen.pose.rotation, expected)), 1.0F, 1e-6F);
}

TEST(ScreenControl, DragFollowsThePointer) {
    Controlled screen;
    (void)screen.step(ControlTarget::Screen, {.drag_button_held = true, .motion = {50, 20}});
    EXPECT_NEAR(screen.pose.translation.x, 1.0F, 1e-5F);
    EXPECT_NEAR(screen.pose.translation.y, -0.4F, 1e-5F);
}

TEST(ScreenControl, RotateButtonWithMouseTurnsAboutTheLargerMotion) {
    Controlled across;
    (void)across.step(ControlTarget::Screen, {.rotate_button_held = true, .motion = {10, -5}});
    // Each unit of motion turns 0.004 radians, so 10 gives 0.04 about Y. On a tie, as with 5 and 5
    // below, the turn is about X.
    EXPECT_NEAR(angle_about(across.pose.rotation, {0, 1, 0}), 0.04F, 1e-6F);
    Controlled down;
    (void)down.step(ControlTarget::Screen, {.rotate_button_held = true, .motion = {5, 5}});
    EXPECT_NEAR(angle_about(down.pose.rotation, {1, 0, 0}), 0.02F, 1e-6F);
}

TEST(ScreenControl, ScrollInLinesAndPixels) {
    struct Case {
        float amount;
        bool pixels;
    };
    // One line moves the screen 0.2 and 16 pixels count as a line, so 48 pixels equal 3 lines.
    for (const auto c : {Case{3, false}, Case{48, true}}) {
        Controlled screen;
        (void)screen.step(ControlTarget::Screen, {.scroll = c.amount, .scroll_in_pixels = c.pixels});
        EXPECT_NEAR(screen.pose.translation.z, 0.6F, 1e-5F);
    }
}

TEST(ScreenControl, ReleaseOfLeftOrRightEndsTheSelection) {
    Controlled screen;
    EXPECT_TRUE(screen.step(ControlTarget::Screen, {.right_released = true}).clear_selection);
    EXPECT_TRUE(screen.step(ControlTarget::Screen, {.left_released = true}).clear_selection);
    EXPECT_FALSE(screen.step(ControlTarget::Screen, {}).clear_selection);
}

TEST(Pinch, EachEventMovesAlongZ) {
    for (const auto target : {ControlTarget::Screen, ControlTarget::Camera}) {
        Controlled c;
        (void)c.step(target, {.pinches = {0.5F, 1.0F}});
        // Both events of the frame count: at -1.5 per unit, 0.5 and 1.0 give -0.75 - 1.5 = -2.25.
        EXPECT_NEAR(c.pose.translation.z, -2.25F, 1e-5F);
    }
}

TEST(CameraMouse, DragTurnsTheViewThroughTheGyroscope) {
    Controlled cam;
    const float dt = 0.02F;
    const auto outcome =
        cam.step(ControlTarget::Camera, {.drag_button_held = true, .motion = {18, 0}, .dt = dt});
    ASSERT_TRUE(outcome.nudge.has_value());
    EXPECT_FLOAT_EQ(outcome.nudge->gyroscope.x, 0.0F);
    EXPECT_FLOAT_EQ(outcome.nudge->gyroscope.y, 0.0F);
    // 18 units of motion stand for a turn of 0.1. Dividing by dt makes it a rate, here -5, so that
    // rate times dt is the same turn at any frame length.
    EXPECT_NEAR(outcome.nudge->gyroscope.z, -0.1F / dt, 1e-4F);
    EXPECT_EQ(outcome.nudge->dt, dt);
    // The camera's own transform is left to the head orientation.
    EXPECT_EQ(cam.pose.rotation, glm::quat(1, 0, 0, 0));
}

TEST(CameraMouse, NothingWithoutMotionDragOrElapsedTime) {
    // Each frame lacks one of the three things a nudge needs: motion, the held drag button, or a
    // positive dt.
    const InputFrame frames[] = {
        {.drag_button_held = true, .dt = 0.02F},
        {.motion = {18, 0}, .dt = 0.02F},
        {.drag_button_held = true, .motion = {18, 0}, .dt = -1.0F},
    };
    for (const auto& f : frames) {
        Controlled cam;
        EXPECT_FALSE(
            apply_input(ControlTarget::Camera, cam.tuning, cam.velocity, cam.pose, f).nudge.has_value());
    }
}

TEST(CameraMouse, ScrollAndReleaseAreNotLookedAt) {
    Controlled cam;
    const auto outcome = cam.step(ControlTarget::Camera, {.left_released = true, .scroll = 3});
    EXPECT_FALSE(outcome.clear_selection);
    EXPECT_EQ(cam.pose.translation, glm::vec3(0.0F));
}

}  // namespace
}  // namespace quor_tavrik
