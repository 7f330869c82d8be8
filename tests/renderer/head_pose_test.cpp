// The fused head orientation: its start, gyroscope integration, the accelerometer's pull on the tilt,
// the bias estimate, and the glasses thread's loop on scripted driver events.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "data/head_pose_data.hpp"
#include "plugins/glasses_thread.hpp"

namespace quor_tavrik {
namespace {

constexpr float g = 9.81F;

TEST(HeadPose, FreshFilterReportsZeroAngles) {
    const HeadPoseData pose;
    EXPECT_EQ(pose.angles, (std::array<float, 3>{0.0F, 0.0F, 0.0F}));
}

TEST(HeadPose, GyroscopeAboutZTurnsTheYaw) {
    HeadPoseData pose;
    for (int i = 0; i < 1000; ++i) {
        pose.update({0, 0, 1.0F}, {0, 0, g}, 0.001F);
    }
    EXPECT_NEAR(pose.angles[0], 1.0F, 0.01F);
    EXPECT_NEAR(pose.angles[1], 0.0F, 1e-3F);
    EXPECT_NEAR(pose.angles[2], 0.0F, 1e-3F);
}

TEST(HeadPose, AccelerometerPullsTheTiltToGravity) {
    struct Case {
        glm::vec3 accelerometer;
        float pitch, roll;
    };
    const Case cases[] = {
        {{0, g * std::sin(0.3F), g * std::cos(0.3F)}, 0.0F, 0.3F},
        {{-g * std::sin(0.2F), 0, g * std::cos(0.2F)}, 0.2F, 0.0F},
    };
    for (const auto& c : cases) {
        HeadPoseData pose;
        for (int i = 0; i < 5000; ++i) {
            pose.update({0, 0, 0}, c.accelerometer, 0.01F);
        }
        EXPECT_NEAR(pose.angles[1], c.pitch, 0.01F);
        EXPECT_NEAR(pose.angles[2], c.roll, 0.01F);
    }
}

TEST(HeadPose, ASteadyGyroscopeOffsetIsLearnedAsBias) {
    HeadPoseData pose;
    for (int i = 0; i < 20000; ++i) {
        pose.update({0.02F, 0, 0}, {0, 0, g}, 0.01F);
    }
    EXPECT_NEAR(pose.filter.gyroscope_bias().x, 0.02F, 0.005F);
    EXPECT_NEAR(pose.angles[2], 0.0F, 0.02F);
}

TEST(HeadPose, UpdateWithPitchStoresThatPitch) {
    HeadPoseData pose;
    for (int i = 0; i < 100; ++i) {
        pose.update({0, 0, 0}, {-g * std::sin(0.4F), 0, g * std::cos(0.4F)}, 0.01F);
    }
    ASSERT_GT(pose.angles[1], 0.01F);
    pose.update_with_pitch({0, 0, 0.5F}, {0, 0, 0}, 0.02F, 0.0F);
    const auto fused = pose.filter.euler_angles();
    EXPECT_EQ(pose.angles[1], 0.0F);
    EXPECT_EQ(pose.angles[0], fused[0]);
    EXPECT_EQ(pose.angles[2], fused[2]);
    // The filter keeps its own pitch.
    EXPECT_GT(fused[1], 0.01F);
}

TEST(HeadPose, ZeroAccelerometerOnlyIntegratesTheGyroscope) {
    HeadPoseData pose;
    pose.update({0.5F, 0, 0}, {0, 0, 0}, 0.1F);
    EXPECT_NEAR(pose.angles[2], 0.05F, 1e-4F);
    EXPECT_TRUE(std::isfinite(pose.angles[0]));
}

TEST(GlassesThread, FusesOnlySamplesWithAUsableStep) {
    // A steady 1 rad/s about z: the yaw grows by exactly the fused time steps.
    auto sample = [](std::uint64_t stamp) { return GlassesRead{ImuReading{{0, 0, 0}, {0, 0, 1.0F}, stamp}}; };
    std::deque<GlassesRead> script = {
        sample(0),              // first: only the reference
        sample(1000),           // 1 ms
        sample(1000),           // same stamp: not fused, still the reference
        GlassesRead{OtherGlassesEvent{}},
        sample(2000),           // 1 ms, measured from the equal stamp
        sample(300'000),        // a gap
        sample(301'000),        // 1 ms from the gap
        sample(300'500),        // backwards
        GlassesRead{GlassesReadError{}},
        sample(302'000),        // never read
    };
    SharedHeadPose head_pose;
    int reads = 0;
    fuse_glasses_events(
        [&] {
            ++reads;
            auto next = script.front();
            script.pop_front();
            return next;
        },
        head_pose);
    EXPECT_EQ(reads, 9);
    EXPECT_NEAR(head_pose.pose.angles[0], 0.003F, 1e-5F);
}

}  // namespace
}  // namespace quor_tavrik
