// Pick rays, ray-mesh intersection, projection, and pointer events from the picking plugin
// driven without a display (a Window component with a cursor stands in for the real window).
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <numbers>
#include <vector>

#include "engine/engine.hpp"

namespace engine {
namespace {

using namespace std::chrono_literals;

// A quarter turn about X takes +Y to +Z, so a mesh lying flat with its normal along +Y stands up
// and faces a camera on the +Z side.
const glm::quat upright = glm::angleAxis(std::numbers::pi_v<float> / 2.0F, glm::vec3(1.0F, 0.0F, 0.0F));

TEST(Projection, MapsTheFrustumToClipSpace) {
    // The fields are the vertical field of view (45 degrees), the aspect ratio, and the near and
    // far distances. The last two are the depths probed below, where visible points have negative
    // z.
    const PerspectiveProjection p{std::numbers::pi_v<float> / 4.0F, 2.0F, 0.1F, 1000.0F};
    const glm::mat4 m = p.matrix();
    // Dividing by w finishes the projection. Without it the values would still be in clip space
    // and couldn't be compared with the -1 to 1 limits.
    auto ndc = [&](glm::vec3 v) {
        const glm::vec4 c = m * glm::vec4(v, 1.0F);
        return glm::vec3(c) / c.w;
    };
    EXPECT_NEAR(ndc({0.0F, 0.0F, -0.1F}).z, -1.0F, 1e-4F);
    EXPECT_NEAR(ndc({0.0F, 0.0F, -1000.0F}).z, 1.0F, 1e-4F);
    // The top edge of the view at distance 1 is tan(fov/2) up; the right edge twice that across.
    const float t = std::tan(std::numbers::pi_v<float> / 8.0F);
    EXPECT_NEAR(ndc({0.0F, t, -1.0F}).y, 1.0F, 1e-5F);
    EXPECT_NEAR(ndc({2.0F * t, 0.0F, -1.0F}).x, 1.0F, 1e-5F);
}

TEST(Picking, ViewportRaysLeaveTheCameraThroughThePixel) {
    const auto camera = GlobalTransform::from(Transform::from_xyz(0.0F, 0.0F, 5.0F));
    const PerspectiveProjection p{std::numbers::pi_v<float> / 4.0F, 16.0F / 9.0F, 0.1F, 1000.0F};
    const glm::vec2 size(1920.0F, 1080.0F);
    // Half of 1920 by 1080 is pixel (960, 540), whose ray runs straight down the camera's -Z axis.
    const auto centre = viewport_to_world(camera, p, size, size * 0.5F);
    ASSERT_TRUE(centre);
    EXPECT_NEAR(centre->direction.z, -1.0F, 1e-5F);
    EXPECT_NEAR(centre->origin.x, 0.0F, 1e-5F);
    // Top-left pixel: up and to the left.
    const auto corner = viewport_to_world(camera, p, size, {0.0F, 0.0F});
    ASSERT_TRUE(corner);
    // Pixel rows count downwards while world Y points up, so row 0 has to give a ray with positive
    // y.
    EXPECT_LT(corner->direction.x, 0.0F);
    EXPECT_GT(corner->direction.y, 0.0F);
    // A viewport with no area can't place a pixel, so the result is empty rather than a ray built
    // from a division by zero.
    EXPECT_FALSE(viewport_to_world(camera, p, {0.0F, 0.0F}, {0.0F, 0.0F}));
}

TEST(Picking, RayHitsTheUprightPlaneWhereItPoints) {
    // The two numbers are half extents: the cases below hit at x = 2.9 and miss at 3.1, on either
    // side of the edge at 3.0. The turn moves the second extent onto Y, so the top edge is at
    // 1.6875, just above the hit at 1.6.
    const Mesh plane = Mesh::plane({3.0F, 1.6875F});
    const glm::mat4 model = Transform::from_rotation(upright).compute_matrix();
    struct Case {
        glm::vec3 origin;
        glm::vec3 direction;
        bool hits;
        glm::vec3 point;
    };
    const std::vector<Case> cases = {
        {{0.0F, 0.0F, 5.0F}, {0.0F, 0.0F, -1.0F}, true, {0.0F, 0.0F, 0.0F}},
        {{2.9F, 1.6F, 5.0F}, {0.0F, 0.0F, -1.0F}, true, {2.9F, 1.6F, 0.0F}},
        {{3.1F, 0.0F, 5.0F}, {0.0F, 0.0F, -1.0F}, false, {}},
        {{0.0F, 0.0F, -5.0F}, {0.0F, 0.0F, 1.0F}, true, {0.0F, 0.0F, 0.0F}},  // from behind
        {{0.0F, 0.0F, 5.0F}, {0.0F, 0.0F, 1.0F}, false, {}},                  // pointing away
        {{0.0F, 0.0F, 5.0F}, {1.0F, 0.0F, 0.0F}, false, {}},                  // parallel
    };
    for (const auto& c : cases) {
        const auto hit = ray_mesh_intersection(Ray3d{c.origin, c.direction}, plane, model);
        // An assertion is used here because the block below reads the expected point, which is
        // left at zero for the misses. The origin is printed to tell which row failed.
        ASSERT_EQ(hit.has_value(), c.hits) << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        if (hit) {
            EXPECT_NEAR(hit->point.x, c.point.x, 1e-5F);
            EXPECT_NEAR(hit->point.y, c.point.y, 1e-5F);
            EXPECT_NEAR(hit->point.z, c.point.z, 1e-5F);
            // Only the size of z is checked, since one row hits the plane from behind. The sign
            // for a hit from the front is settled after the loop.
            EXPECT_NEAR(std::abs(hit->normal.z), 1.0F, 1e-5F);
        }
    }
    // The plane's normal +Y turned upright faces the camera at +Z.
    const auto front = ray_mesh_intersection(Ray3d{{0.0F, 0.0F, 5.0F}, {0.0F, 0.0F, -1.0F}}, plane, model);
    EXPECT_NEAR(front->normal.z, 1.0F, 1e-5F);
}

TEST(Picking, NearestTriangleWins) {
    Mesh two = Mesh::rectangle({1.0F, 1.0F});
    const Mesh near_one = Mesh::rectangle({1.0F, 1.0F});
    // The vertex count has to be taken before the loop appends to it. Index 0 of the second
    // rectangle then becomes base, the first vertex added, instead of pointing back into the first
    // rectangle.
    const auto base = static_cast<std::uint32_t>(two.positions.size());
    for (const auto& p : near_one.positions) {
        two.positions.push_back(p + glm::vec3(0.0F, 0.0F, 1.0F));
    }
    for (auto i : near_one.indices) {
        two.indices.push_back(base + i);
    }
    // Only positions and indices were extended, so normals left in place would cover just the
    // first rectangle's vertices.
    two.normals.clear();
    const auto hit =
        ray_mesh_intersection(Ray3d{{0.2F, 0.2F, 5.0F}, {0.0F, 0.0F, -1.0F}}, two, glm::mat4(1.0F));
    ASSERT_TRUE(hit);
    // From z = 5 the added rectangle at z = 1 is 4 away and the first one at z = 0 is 5 away.
    EXPECT_NEAR(hit->distance, 4.0F, 1e-5F);
    // Each rectangle has two triangles, so 2 and up belong to the added one. It comes last in
    // index order, so a search that stopped at its first hit would fail here.
    EXPECT_GE(hit->triangle, 2U);
}

// Filled by the fixture's observers and not emptied between frames, so the sizes checked in a test
// count everything since the test began.
struct Recorded {
    std::vector<Pointer<Press>> presses;
    std::vector<Pointer<Release>> releases;
    std::vector<Pointer<Click>> clicks;
};

// A test moves the cursor and queues buttons, then calls app.update(). The queue is applied in
// that frame, picking casts a ray from the camera at the cursor, and observers on the screen
// entity store the resulting events in recorded.
class PickingPlugin : public testing::Test {
  protected:
    PickingPlugin() {
        app.add_plugins(TimePlugin{}, TransformPlugin{}, InputPlugin{}, MeshPickingPlugin{});
        // Every frame advances time by 10 ms whatever the real speed, so press durations follow
        // from the number of frames.
        app.insert_resource(TimeUpdateStrategy{{}, Duration(10ms)});
        // The mesh store has to exist before the plane is added to it further down.
        app.init_resource<Assets<Mesh>>();
        Window w;
        w.resolution.physical_width = 1920;
        w.resolution.physical_height = 1080;
        // The window is spawned first because the camera's render target refers to it by entity.
        window = app.world().spawn(std::move(w), PrimaryWindow{});
        camera = app.world().spawn(Camera3d{}, Camera{.target = RenderTarget::window_entity(window)},
                                   Transform::from_xyz(0.0F, 0.0F, 5.0F),
                                   PerspectiveProjection{0.7853982F, 16.0F / 9.0F, 0.1F, 1000.0F});
        const auto mesh = app.world().resource<Assets<Mesh>>().add(Mesh::plane({3.0F, 1.6875F}));
        // At distance 5 the view reaches about 2.07 up and 3.68 across from the centre, so the 3
        // by 1.6875 plane leaves a margin on every side where the pointer misses.
        screen = app.world().spawn(Mesh3d{mesh}, Transform::from_rotation(upright));
        // The observers are bound to this one entity, so a press that lands elsewhere leaves no
        // record.
        app.world().observe<Pointer<Press>>(screen, [this](const Trigger<Pointer<Press>>& t, World&) {
            recorded.presses.push_back(t.event());
        });
        app.world().observe<Pointer<Release>>(screen, [this](const Trigger<Pointer<Release>>& t, World&) {
            recorded.releases.push_back(t.event());
        });
        app.world().observe<Pointer<Click>>(screen, [this](const Trigger<Pointer<Click>>& t, World&) {
            recorded.clicks.push_back(t.event());
        });
        // Queued input is applied in the pre-update stage before picking, like the backend does.
        app.add_systems(Stage::First, [this](World& w) {
            for (const auto& b : pending) {
                apply_mouse_button_input(w, b);
            }
            // Without this, the same press or release would be applied again in the next frame.
            pending.clear();
        });
        app.update();  // global transforms
    }

    // The position stays until it is set again, so later frames pick at the same pixel.
    void point_at(glm::dvec2 physical) {
        app.world().get<Window>(window)->physical_cursor_position = physical;
    }
    // Nothing happens until the next app.update(). Several calls before it land in the same frame,
    // in the order they were made.
    void button(MouseButton b, bool pressed) { pending.push_back(MouseButtonInput{b, pressed, window}); }

    App app;
    Entity window;
    Entity camera;
    Entity screen;
    Recorded recorded;
    std::vector<MouseButtonInput> pending;
};

TEST_F(PickingPlugin, PressAndReleaseOnTheSameEntityMakeAClickWithItsDuration) {
    point_at({960.0, 540.0});
    button(MouseButton::Left, true);
    app.update();
    ASSERT_EQ(recorded.presses.size(), 1U);
    EXPECT_EQ(recorded.presses[0].target, screen);
    EXPECT_EQ(recorded.presses[0].event.button, PointerButton::Primary);
    EXPECT_EQ(recorded.presses[0].event.hit.camera, camera);
    for (int i = 0; i < 14; ++i) {
        app.update();
    }
    button(MouseButton::Left, false);
    app.update();
    ASSERT_EQ(recorded.releases.size(), 1U);
    ASSERT_EQ(recorded.clicks.size(), 1U);
    const auto& click = recorded.clicks[0].event;
    // The 14 idle frames and the release frame make 15 steps of 10 ms after the press, which is
    // 150 ms.
    EXPECT_EQ(click.duration, 150ms);
    ASSERT_TRUE(click.hit.position);
    EXPECT_NEAR(click.hit.position->x, 0.0F, 1e-4F);
    EXPECT_NEAR(click.hit.position->y, 0.0F, 1e-4F);
    ASSERT_TRUE(click.hit.normal);
    EXPECT_NEAR(click.hit.normal->z, 1.0F, 1e-5F);
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // prefix and leaves the rest of the text free.
    EXPECT_EQ(to_debug_string(recorded.presses[0]).rfind("Pointer { target: " + screen.to_debug_string(), 0),
              0U);
}

TEST_F(PickingPlugin, ReleaseOffTheEntityIsNoClickAndMissesTriggerNothing) {
    point_at({960.0, 540.0});
    button(MouseButton::Right, true);
    app.update();
    // Pixel (5, 5) meets the plane's depth near x = -3.66, y = 2.05, outside both half extents.
    point_at({5.0, 5.0});  // off the plane
    button(MouseButton::Right, false);
    app.update();
    EXPECT_EQ(recorded.presses.size(), 1U);
    EXPECT_EQ(recorded.presses[0].event.button, PointerButton::Secondary);
    EXPECT_TRUE(recorded.releases.empty());
    EXPECT_TRUE(recorded.clicks.empty());
    // The cursor is still off the plane, so this press adds nothing and the count stays at the one
    // from the right button.
    button(MouseButton::Left, true);
    app.update();
    EXPECT_EQ(recorded.presses.size(), 1U);
}

TEST_F(PickingPlugin, AClickWithinOneFrameStillCounts) {
    // This is 240 pixels right of and 240 above the centre, which lands near (0.92, 0.92) on the
    // plane.
    point_at({1200.0, 300.0});
    button(MouseButton::Middle, true);
    button(MouseButton::Middle, false);
    app.update();
    ASSERT_EQ(recorded.clicks.size(), 1U);
    EXPECT_EQ(recorded.clicks[0].event.button, PointerButton::Middle);
    // Press and release carry the same frame time, so the difference is zero, yet the click is
    // still sent.
    EXPECT_EQ(recorded.clicks[0].event.duration, Duration(0));
    // Pixel right of and above the centre: the hit is right of and above the plane's centre.
    EXPECT_GT(recorded.clicks[0].event.hit.position->x, 0.0F);
    EXPECT_GT(recorded.clicks[0].event.hit.position->y, 0.0F);
}

}  // namespace
}  // namespace engine
