// Head tracking: the glasses thread's time-step rule, the camera rotation from the angles, the
// fusion filter's conventions and update_with_pitch, and the USB classification.
#include "optrik/head_tracking.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <glm/gtc/quaternion.hpp>
#include <limits>
#include <numbers>

#include "optrik/head_pose_data.hpp"
#include "optrik/models/ar_device_type.hpp"

namespace optrik {
namespace {

// The rule works on unsigned microsecond stamps and gives seconds, or nothing when the step is
// unusable. A step of 0 and a step of 100000 or more are refused, so 99999 is the largest that
// passes.
TEST(SampleDt, Rules) {
    struct Case {
        const char* what;
        std::optional<std::uint64_t> previous;
        std::uint64_t current;
        std::optional<float> dt;
    };
    // The last two rows rest on modulo 2^64 subtraction. From 5000 to 4999 the difference is
    // UINT64_MAX, which the gap limit refuses, while from UINT64_MAX - 499 to 500 it is exactly
    // 1000 us, so a counter that wraps costs no sample.
    const std::vector<Case> cases{
        {"first sample", std::nullopt, 5000, std::nullopt},
        {"1 us later", 5000, 5001, 1e-6F},
        {"99999 us later", 5000, 104'999, 0.099999F},
        {"equal stamps", 5000, 5000, std::nullopt},
        {"a gap of 0.1 s", 5000, 105'000, std::nullopt},
        {"backwards wraps to a huge step", 5000, 4999, std::nullopt},
        {"across the u64 wrap", UINT64_MAX - 499, 500, 0.001F},
    };
    for (const auto& c : cases) {
        const auto dt = sample_dt(c.previous, c.current);
        // Fatal, because the comparison below dereferences the expected value as well.
        ASSERT_EQ(dt.has_value(), c.dt.has_value()) << c.what;
        if (dt) {
            EXPECT_FLOAT_EQ(*dt, *c.dt) << c.what;
        }
    }
}

// A refused stamp must still be stored. If the clock kept the last accepted one, a single gap
// would make each later sample look like a gap too, and integration would never resume.
TEST(SampleClock, EverySampleBecomesTheReference) {
    SampleClock clock;
    EXPECT_FALSE(clock.step(1000));                 // first
    EXPECT_TRUE(clock.step(2000));                  // 1 ms
    EXPECT_FALSE(clock.step(2000));                 // equal
    EXPECT_FALSE(clock.step(500'000));              // gap
    EXPECT_FLOAT_EQ(*clock.step(501'000), 0.001F);  // measured from the gap's sample
    EXPECT_FALSE(clock.step(400'000));              // backwards
    // Measured from the backwards stamp 400000. Against 501000 the difference would wrap and be
    // refused.
    EXPECT_FLOAT_EQ(*clock.step(402'000), 0.002F);
}

// The arguments are yaw, pitch and roll in radians. The single-axis checks fix each axis and sign,
// and the combined one fixes the order of the turns.
TEST(CameraRotation, Mapping) {
    const glm::quat identity = camera_rotation(0, 0, 0);
    EXPECT_FLOAT_EQ(identity.w, 1.0F);
    EXPECT_FLOAT_EQ(glm::length(glm::vec3(identity.x, identity.y, identity.z)), 0.0F);

    const float quarter = std::numbers::pi_v<float> / 2;
    // The camera looks along -Z, and a positive quarter turn about +Y carries -Z to -X.
    const glm::vec3 forward = camera_rotation(quarter, 0, 0) * glm::vec3(0, 0, -1);
    EXPECT_NEAR(forward.x, -1.0F, 1e-6F);  // a quarter turn about the vertical
    EXPECT_NEAR(forward.y, 0.0F, 1e-6F);
    EXPECT_NEAR(forward.z, 0.0F, 1e-6F);

    // Pitch turns about Z, negated roll about X, applied after yaw (intrinsic Y, X, Z).
    const glm::vec3 up = camera_rotation(0, quarter, 0) * glm::vec3(0, 1, 0);
    EXPECT_NEAR(up.x, -1.0F, 1e-6F);
    const glm::vec3 up_rolled = camera_rotation(0, 0, quarter) * glm::vec3(0, 1, 0);
    EXPECT_NEAR(up_rolled.z, -1.0F, 1e-6F);
    // Three different non-zero angles are needed here: with one angle at a time, any order of
    // multiplication gives the same result.
    const glm::quat combined = camera_rotation(0.3F, 0.2F, 0.1F);
    const glm::quat expected = glm::angleAxis(0.3F, glm::vec3(0, 1, 0)) *
                               glm::angleAxis(-0.1F, glm::vec3(1, 0, 0)) *
                               glm::angleAxis(0.2F, glm::vec3(0, 0, 1));
    // q and -q are the same rotation, so the absolute dot product of the two unit quaternions is
    // compared with 1, not their components.
    EXPECT_NEAR(std::fabs(glm::dot(combined, expected)), 1.0F, 1e-6F);
}

TEST(DcmFilter, FreshFilterIsLevel) {
    const HeadPoseData pose;
    EXPECT_EQ(pose.angles, (std::array<float, 3>{0, 0, 0}));
}

// The gyroscope reads zero, so the tilt can come from the accelerometer correction alone. 3000
// steps of 1 ms give the filter three seconds to settle.
TEST(DcmFilter, TiltFollowsGravity) {
    struct Case {
        const char* what;
        glm::vec3 accel;
        float pitch;
        float roll;
    };
    const float g = 9.81F;
    const float a = 0.5F;
    // At rest and level the accelerometer reads +g on Z. With a = 0.5 the rolled case reads about
    // (0, 4.70, 8.61), whose angle from Z is 0.5 rad. Positive pitch shows as a negative X
    // reading.
    const std::vector<Case> cases{
        {"level", {0, 0, g}, 0, 0},
        {"rolled", {0, g * std::sin(a), g * std::cos(a)}, 0, a},
        {"pitched", {-g * std::sin(a), 0, g * std::cos(a)}, a, 0},
    };
    for (const auto& c : cases) {
        HeadPoseData pose;
        for (int i = 0; i < 3000; ++i) pose.update({0, 0, 0}, c.accel, 0.001F);
        EXPECT_NEAR(pose.angles[1], c.pitch, 0.01F) << c.what;
        EXPECT_NEAR(pose.angles[2], c.roll, 0.01F) << c.what;
        // A turn about the vertical leaves gravity unchanged, so the correction must not move the
        // yaw.
        EXPECT_NEAR(pose.angles[0], 0.0F, 0.01F) << c.what;
    }
}

TEST(DcmFilter, GyroscopeTurnsTheYaw) {
    HeadPoseData pose;
    // 0.5 rad/s about the vertical for one second, resting level.
    for (int i = 0; i < 1000; ++i) pose.update({0, 0, 0.5F}, {0, 0, 9.81F}, 0.001F);
    EXPECT_NEAR(pose.angles[0], 0.5F, 0.02F);
    EXPECT_NEAR(pose.angles[1], 0.0F, 0.01F);
    EXPECT_NEAR(pose.angles[2], 0.0F, 0.01F);
}

// A constant rate with steady gravity can be told from a real turn only by the filter's bias
// estimate. Integrated uncorrected, 0.02 rad/s over these 30 seconds would reach 0.6 rad of roll,
// yet both tilts must end near zero.
TEST(DcmFilter, EstimatesTheGyroscopeBiasAtRest) {
    DcmFilter filter;
    const glm::vec3 bias{0.02F, -0.01F, 0.0F};
    for (int i = 0; i < 30000; ++i) filter.update(bias, {0, 0, 9.81F}, 0.001F);
    EXPECT_NEAR(filter.gyroscope_bias().x, bias.x, 0.004F);
    EXPECT_NEAR(filter.gyroscope_bias().y, bias.y, 0.004F);
    const auto angles = filter.euler_angles();
    EXPECT_NEAR(angles[1], 0.0F, 0.01F);
    EXPECT_NEAR(angles[2], 0.0F, 0.01F);
}

// A zero vector has no direction to correct towards, and normalising it would give NaN. The filter
// must skip the correction and integrate: 100 steps of 0.01 s at 0.2 rad/s make 0.2 rad of roll.
TEST(DcmFilter, ZeroAccelerometerOnlyIntegrates) {
    HeadPoseData pose;
    for (int i = 0; i < 100; ++i) pose.update({0.2F, 0, 0}, {0, 0, 0}, 0.01F);
    EXPECT_NEAR(pose.angles[2], 0.2F, 0.01F);
    for (float v : pose.angles) EXPECT_TRUE(std::isfinite(v));
}

// The twin gets the same good steps but not the bad one, so exact equality shows that the bad step
// left no trace.
TEST(DcmFilter, AStepThatDoesNotStayFiniteChangesNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const glm::vec3 gyro : {glm::vec3{0, 0, nan}, glm::vec3{inf, 0, 0}}) {
        DcmFilter filter;
        DcmFilter twin;
        for (int i = 0; i < 100; ++i) {
            filter.update({0, 0, 0.5F}, {0, 0, 9.81F}, 0.001F);
            twin.update({0, 0, 0.5F}, {0, 0, 9.81F}, 0.001F);
        }
        filter.update(gyro, {0, 0, 9.81F}, 0.001F);
        EXPECT_EQ(filter.euler_angles(), twin.euler_angles()) << gyro.x << " " << gyro.y << " " << gyro.z;
        // One more good step on both filters brings out damage that the angles alone would not
        // show, such as a spoilt bias or integral.
        filter.update({0, 0, 0.5F}, {0, 0, 9.81F}, 0.001F);
        twin.update({0, 0, 0.5F}, {0, 0, 9.81F}, 0.001F);
        EXPECT_EQ(filter.euler_angles(), twin.euler_angles()) << gyro.x << " " << gyro.y << " " << gyro.z;
    }
}

// The given pitch overrides what callers read from the angles, while the filter keeps its own
// estimate. Feeding it back would disturb the following updates.
TEST(HeadPoseData, UpdateWithPitchReplacesOnlyTheStoredPitch) {
    HeadPoseData pose;
    HeadPoseData twin;
    const glm::vec3 gyro{0.1F, 0.2F, 0.3F};
    const glm::vec3 accel{1.0F, 2.0F, 9.0F};
    pose.update_with_pitch(gyro, accel, 0.01F, 0.0F);
    twin.update(gyro, accel, 0.01F);
    EXPECT_EQ(pose.angles[0], twin.angles[0]);
    EXPECT_EQ(pose.angles[1], 0.0F);
    EXPECT_EQ(pose.angles[2], twin.angles[2]);
    EXPECT_EQ(pose.filter.euler_angles(), twin.filter.euler_angles());
}

TEST(Classification, SupportedGlasses) {
    struct Case {
        // Product comes before vendor here, as in the call below; the fake HID context takes them
        // the other way round.
        std::uint16_t product;
        std::uint16_t vendor;
        std::optional<ArDeviceType> type;
    };
    // Nreal needs a matching pair: each of its two product ids is refused with the other's vendor
    // id. 0x0439 lies just past the highest XREAL id listed and must not match.
    const std::vector<Case> cases{
        {0x0424, 0x3318, ArDeviceType::Xreal}, {0x0426, 0x3318, ArDeviceType::Xreal},
        {0x0428, 0x3318, ArDeviceType::Xreal}, {0x0432, 0x3318, ArDeviceType::Xreal},
        {0x0435, 0x3318, ArDeviceType::Xreal}, {0x0438, 0x3318, ArDeviceType::Xreal},
        {0x0424, 0x1234, ArDeviceType::Xreal},  // product id alone decides for XREAL
        {0x573C, 0x0486, ArDeviceType::Nreal}, {0x0680, 0x05A9, ArDeviceType::Nreal},
        {0x573C, 0x05A9, std::nullopt},        {0x0680, 0x0486, std::nullopt},
        {0x0439, 0x3318, std::nullopt},        {0x0000, 0x0000, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(is_supported_glasses(c.product, c.vendor), c.type) << c.product;
    EXPECT_EQ(debug_text(ArDeviceType::MadGaze), "MadGaze");
    // Fixes the numeric value, so inserting or reordering types ahead of this one fails here.
    EXPECT_EQ(static_cast<int>(ArDeviceType::Virtual), 5);
}

}  // namespace
}  // namespace optrik
