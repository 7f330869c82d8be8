// The glasses thread's time steps and the camera rotation of the head orientation.
#include "rules/glasses_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <glm/gtc/constants.hpp>
#include <limits>
#include <vector>

namespace quor_tavrik {
namespace {

// Stamps are in microseconds and steps in seconds. Each entry in steps is the expected answer to
// the stamp at the same index, with nullopt for a sample that must not be fused.
TEST(SampleClock, StepsBetweenSamples) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> stamps;
        std::vector<std::optional<float>> steps;
    };
    // From here to 499 is 1000 ticks: 500 up to the maximum, one to wrap to 0 and 499 more.
    // Unsigned subtraction gives the same 1000, hence 0.001 s.
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max() - 500;
    // The limits are open at both ends: 0 and 100'000 us are refused, 1 and 99'999 pass. A refused
    // stamp still becomes the reference, so after 10'000 and 9'000 the next 10'000 is 1000 us on.
    const Case cases[] = {
        {"first only sets the reference", {1000}, {std::nullopt}},
        {"one microsecond later is fused", {1000, 1001}, {std::nullopt, 0.000001F}},
        {"99999 us is fused", {0, 99'999}, {std::nullopt, 0.099999F}},
        {"equal stamps are not, but become the reference",
         {5, 5, 1005},
         {std::nullopt, std::nullopt, 0.001F}},
        {"a gap of 0.1 s is not; the next is measured from it",
         {0, 100'000, 101'000},
         {std::nullopt, std::nullopt, 0.001F}},
        {"a stamp going back wraps to a huge step",
         {10'000, 9'000, 10'000},
         {std::nullopt, std::nullopt, 0.001F}},
        {"the counter wrapping around is a small step", {big, 499}, {std::nullopt, 0.001F}},
    };
    for (const auto& c : cases) {
        // A new clock for each case, so no reference is carried over from the one before.
        SampleClock clock;
        for (std::size_t i = 0; i < c.stamps.size(); ++i) {
            const auto got = clock.step(c.stamps[i]);
            // Fatal, because the comparison below reads both optionals.
            ASSERT_EQ(got.has_value(), c.steps[i].has_value()) << c.name << " sample " << i;
            if (got) {
                EXPECT_FLOAT_EQ(*got, *c.steps[i]) << c.name << " sample " << i;
            }
        }
    }
}

TEST(CameraRotation, ZeroAnglesGiveTheIdentity) {
    const glm::quat q = camera_rotation(0, 0, 0);
    EXPECT_FLOAT_EQ(q.w, 1.0F);
    EXPECT_FLOAT_EQ(q.x, 0.0F);
    EXPECT_FLOAT_EQ(q.y, 0.0F);
    EXPECT_FLOAT_EQ(q.z, 0.0F);
}

// The arguments are yaw, pitch, roll in that order. One angle is set at a time, so a swapped axis
// or a wrong sign shows by itself.
TEST(CameraRotation, EachAngleTurnsAboutItsSceneAxis) {
    const float quarter = glm::half_pi<float>();
    // Yaw a quarter turn about the vertical: the view direction -Z turns to -X.
    const glm::vec3 view = camera_rotation(quarter, 0, 0) * glm::vec3(0, 0, -1);
    EXPECT_NEAR(view.x, -1.0F, 1e-6F);
    EXPECT_NEAR(view.z, 0.0F, 1e-6F);
    // Roll tilts about X, negated: a positive roll turns the view down.
    const glm::vec3 rolled = camera_rotation(0, 0, 0.5F) * glm::vec3(0, 0, -1);
    EXPECT_NEAR(rolled.y, -std::sin(0.5F), 1e-6F);
    // Pitch turns about Z: the up direction leans to -X.
    const glm::vec3 up = camera_rotation(0, 0.5F, 0) * glm::vec3(0, 1, 0);
    EXPECT_NEAR(up.x, -std::sin(0.5F), 1e-6F);
}

TEST(CameraRotation, AppliedInTheOrderYThenXThenZ) {
    const glm::quat q = camera_rotation(0.3F, 0.2F, 0.1F);
    // Three different angles make any change of order visible. With quaternions the rightmost
    // factor acts on a vector first, so the turn about Z is applied before those about X and Y.
    const glm::quat expected = glm::angleAxis(0.3F, glm::vec3(0, 1, 0)) *
                               glm::angleAxis(-0.1F, glm::vec3(1, 0, 0)) *
                               glm::angleAxis(0.2F, glm::vec3(0, 0, 1));
    // q and -q describe the same rotation, so the dot product may be 1 or -1 for a match.
    EXPECT_NEAR(std::fabs(glm::dot(q, expected)), 1.0F, 1e-6F);
}

}  // namespace
}  // namespace quor_tavrik
