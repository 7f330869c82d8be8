// The glasses thread's loop on scripted driver events: which samples are fused into the head orientation.
#include "threads/glasses_thread.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "optrik/ar_glasses.hpp"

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

// Glasses that give their scripted events and then the driver's error; closing them prints a line.
class ScriptedGlasses final : public optrik::ARGlasses {
  public:
    explicit ScriptedGlasses(std::deque<optrik::GlassesEvent> events) : events_(std::move(events)) {}
    ~ScriptedGlasses() override { std::fputs("(closed)\n", stdout); }

    quor::Result<std::string, optrik::Error> serial() override { return std::string("S"); }
    quor::Result<optrik::GlassesEvent, optrik::Error> read_event() override {
        if (events_.empty()) return quor::Err{optrik::Error::packet_timeout()};
        auto next = events_.front();
        events_.pop_front();
        return next;
    }
    quor::Result<optrik::GlassesDisplayMode, optrik::Error> get_display_mode() override {
        return optrik::GlassesDisplayMode::Mode0;
    }
    quor::Result<void, optrik::Error> set_display_mode(optrik::GlassesDisplayMode) override { return {}; }
    [[nodiscard]] std::string_view name() const override { return "Scripted"; }

  private:
    std::deque<optrik::GlassesEvent> events_;
};

TEST(GlassesThread, FusesTheGlassesSamplesUntilTheDriverFailsThenSaysSoAndClosesIt) {
    auto head_pose = std::make_shared<SharedHeadPose>();
    const auto sample = [](std::uint64_t stamp) {
        return optrik::GlassesEvent{optrik::ImuSample{{0, 0, 0}, {0, 0, 1.0F}, stamp}};
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_glasses_thread(head_pose, [&]() -> quor::Result<std::unique_ptr<optrik::ARGlasses>, optrik::Error> {
        return std::unique_ptr<optrik::ARGlasses>(std::make_unique<ScriptedGlasses>(
            std::deque{sample(0), optrik::GlassesEvent{optrik::GlassesButton{1}}, sample(2000)}));
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading Glasses...\nGlasses Thread Exited.\n(closed)\n");
    // The one usable step, 2 ms at 1 rad/s.
    EXPECT_NEAR(head_pose->pose.angles[0], 0.002F, 1e-5F);
}

TEST(GlassesThread, WithoutGlassesItSaysSoOnStandardErrorAndEnds) {
    auto head_pose = std::make_shared<SharedHeadPose>();
    const auto angles = head_pose->pose.angles;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run_glasses_thread(head_pose, []() -> quor::Result<std::unique_ptr<optrik::ARGlasses>, optrik::Error> {
        return quor::Err{optrik::Error::not_found()};
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GlassesError: Glasses not found\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loading Glasses...\n");
    EXPECT_EQ(head_pose->pose.angles, angles);
}

}  // namespace
}  // namespace quor_tavrik
