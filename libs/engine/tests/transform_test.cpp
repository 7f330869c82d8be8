// Rotations about world axes, Euler angles in the order Y, X, Z, looking at a point, and the plane
// mesh's orientation.
#include <gtest/gtest.h>

#include <numbers>

#include "engine/engine.hpp"

namespace engine {
namespace {

constexpr float half_pi = std::numbers::pi_v<float> / 2.0F;

void expect_near(glm::vec3 a, glm::vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5F);
    EXPECT_NEAR(a.y, b.y, 1e-5F);
    EXPECT_NEAR(a.z, b.z, 1e-5F);
}

TEST(Transform, EulerYxzAppliesYawThenPitchThenRoll) {
    struct Case {
        float y, x, z;
        glm::vec3 forward;
        glm::vec3 up;
    };
    const Case cases[] = {
        {0.0F, 0.0F, 0.0F, {0.0F, 0.0F, -1.0F}, {0.0F, 1.0F, 0.0F}},
        {half_pi, 0.0F, 0.0F, {-1.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F}},  // quarter turn about vertical
        {0.0F, half_pi, 0.0F, {0.0F, 1.0F, 0.0F}, {0.0F, 0.0F, 1.0F}},
        {0.0F, 0.0F, half_pi, {0.0F, 0.0F, -1.0F}, {-1.0F, 0.0F, 0.0F}},
        // Intrinsic order: the pitch turns about the already yawed X axis.
        {half_pi, half_pi, 0.0F, {0.0F, 1.0F, 0.0F}, {1.0F, 0.0F, 0.0F}},
    };
    for (const auto& c : cases) {
        const Transform t = Transform::from_rotation(quat_from_euler(EulerRot::YXZ, c.y, c.x, c.z));
        expect_near(t.forward(), c.forward);
        expect_near(t.up(), c.up);
    }
}

TEST(Transform, TurnsAboutWorldAxesWithTheNewTurnOnTheLeft) {
    Transform t = Transform::from_rotation(glm::angleAxis(half_pi, glm::vec3(1.0F, 0.0F, 0.0F)));
    t.rotate_y(half_pi);
    // First about X (forward to +Y), then about the world's Y: +Y stays.
    expect_near(t.forward(), {0.0F, 1.0F, 0.0F});
    expect_near(t.up(), {1.0F, 0.0F, 0.0F});
}

TEST(Transform, LookingAtTheOriginFromPlusZIsTheIdentity) {
    const Transform t =
        Transform::from_xyz(0.0F, 0.0F, 5.0F).looking_at({0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F});
    EXPECT_NEAR(std::abs(glm::dot(t.rotation, glm::quat(1.0F, 0.0F, 0.0F, 0.0F))), 1.0F, 1e-6F);
    const Transform side =
        Transform::from_xyz(5.0F, 0.0F, 0.0F).looking_at({0.0F, 0.0F, 0.0F}, {0.0F, 1.0F, 0.0F});
    expect_near(side.forward(), {-1.0F, 0.0F, 0.0F});
    expect_near(side.up(), {0.0F, 1.0F, 0.0F});
}

TEST(Mesh, PlaneStandsUprightAndUnmirroredWhenTurnedAboutX) {
    const Mesh plane = Mesh::plane({3.0F, 1.5F});
    const glm::mat4 upright =
        Transform::from_rotation(glm::angleAxis(half_pi, glm::vec3(1.0F, 0.0F, 0.0F))).compute_matrix();
    for (std::size_t i = 0; i < plane.positions.size(); ++i) {
        const glm::vec3 world = glm::vec3(upright * glm::vec4(plane.positions[i], 1.0F));
        // Texture column 0 on the left (-X), row 0 at the top (+Y).
        EXPECT_EQ(plane.uvs[i].x == 0.0F, world.x < 0.0F);
        EXPECT_EQ(plane.uvs[i].y == 0.0F, world.y > 0.0F);
        EXPECT_NEAR(world.z, 0.0F, 1e-6F);
        expect_near(glm::mat3(upright) * plane.normals[i], {0.0F, 0.0F, 1.0F});
    }
    EXPECT_EQ(plane.triangle_count(), 2U);
}

}  // namespace
}  // namespace engine
