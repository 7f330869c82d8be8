// The glasses thread's loop on scripted driver events: which samples are fused into the head orientation.
#include "threads/glasses_thread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

namespace quor_tavrik {
namespace {

TEST(GlassesThread, FusesOnlySamplesWithAUsableStep) {
    // A steady 1 rad/s about z: the yaw grows by exactly the fused time steps.
    auto sample = [](std::uint64_t stamp) { return GlassesRead{ImuReading{{0, 0, 0}, {0, 0, 1.0F}, stamp}}; };
    std::deque<GlassesRead> script = {
        sample(0),     // first: only the reference
        sample(1000),  // 1 ms
        sample(1000),  // same stamp: not fused, still the reference
        GlassesRead{OtherGlassesEvent{}},
        sample(2000),     // 1 ms, measured from the equal stamp
        sample(300'000),  // a gap
        sample(301'000),  // 1 ms from the gap
        sample(300'500),  // backwards
        GlassesRead{GlassesReadError{}},
        sample(302'000),  // never read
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

TEST(GlassesThread, DropsASampleWithANonFiniteValueWhole) {
    // 1 rad/s about z; each bad sample is left out, time stamp included, so the next good one is
    // measured from the last good one and the heading keeps every fused step.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    auto sample = [](std::uint64_t stamp, glm::vec3 accel = {0, 0, 0}, glm::vec3 gyro = {0, 0, 1.0F}) {
        return GlassesRead{ImuReading{accel, gyro, stamp}};
    };
    std::deque<GlassesRead> script = {
        sample(0),
        sample(1000),
        sample(2000, {0, 0, 0}, {0, 0, nan}),  // a divisor of 0 in the report
        sample(3000),                          // 2 ms after the last good one
        sample(4000, {inf, 0, 9.81F}),
        sample(5000),
        sample(6000, {0, 0, 0}, {-inf, 0, 1.0F}),
        sample(7000),
        GlassesRead{GlassesReadError{}},
    };
    SharedHeadPose head_pose;
    fuse_glasses_events(
        [&] {
            auto next = script.front();
            script.pop_front();
            return next;
        },
        head_pose);
    for (float angle : head_pose.pose.angles) EXPECT_TRUE(std::isfinite(angle));
    EXPECT_NEAR(head_pose.pose.angles[0], 0.007F, 1e-5F);
}

}  // namespace
}  // namespace quor_tavrik
