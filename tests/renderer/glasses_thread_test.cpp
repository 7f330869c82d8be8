// The glasses thread's loop on scripted driver events: which samples are fused into the head orientation.
#include "plugins/glasses_thread.hpp"

#include <gtest/gtest.h>

#include <deque>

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

}  // namespace
}  // namespace quor_tavrik
