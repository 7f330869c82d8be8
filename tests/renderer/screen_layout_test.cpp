// Placement of new screens and the mapping of clicks to desktop pixels.
#include "rules/screen_layout.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quor_tavrik {
namespace {

// Checks the arithmetic behind placing a new screen and turning a click into a desktop pixel.
// Placement works in two steps: rightmost_screen picks a slot from the list, and beside offsets it
// by the slot's width and a gap. Clicks are measured from the screen's creation position and
// scaled from the plane to the frame. The plane here is 16:9 like the 1920 by 1080 frame: 6 * 1080
// / 1920 = 3.375.
const PlaneSize wide{6.0F, 3.375F};

ScreenSlot at(float x, float y = 0.0F, PlaneSize plane = wide) {
    return {{x, y, 0.0F}, plane};
}

struct PlacementCase {
    const char* name;
    std::vector<ScreenSlot> screens;
    glm::vec3 expected;
};

TEST(ScreenPlacement, NewScreenGoesBesideTheRightmost) {
    // The new x is the old x plus the old width plus 0.2, and y and z are taken over: -10 + 6 +
    // 0.2 = -3.8. A single screen counts wherever it stands; among several, x must be above 0. If
    // none is, position and width are zero and 0.2 remains.
    const PlacementCase cases[] = {
        {"only screen at the origin", {at(0)}, {6.2F, 0, 0}},
        {"only screen counts even left of the origin", {at(-10, 1)}, {-3.8F, 1, 0}},
        {"two in a row", {at(0), at(6.2F)}, {12.4F, 0, 0}},
        {"greatest x wins wherever it is in the list", {at(6.2F, 2), at(0), at(3)}, {12.4F, 2, 0}},
        {"all at or left of the origin: none", {at(-1, 5), at(-7, 3)}, {0.2F, 0, 0}},
        {"the origin itself is not right of it", {at(0, 5), at(0, 3)}, {0.2F, 0, 0}},
        {"of equal x the first stays", {at(4, 1), at(4, 9)}, {10.2F, 1, 0}},
    };
    for (const auto& c : cases) {
        const auto got = beside(rightmost_screen(c.screens));
        EXPECT_NEAR(got.x, c.expected.x, 1e-5F) << c.name;
        EXPECT_EQ(got.y, c.expected.y) << c.name;
        EXPECT_EQ(got.z, c.expected.z) << c.name;
    }
}

TEST(ScreenPlacement, NoneFoundCountsAsZeroSize) {
    const std::vector<ScreenSlot> left = {at(-1), at(-2)};
    const auto slot = rightmost_screen(left);
    EXPECT_EQ(slot.plane.width, 0.0F);
    EXPECT_EQ(slot.plane.height, 0.0F);
}

TEST(ScreenPlacement, UprightRotationFacesTheCamera) {
    // A quarter turn about X, whose x and w are both the sine of 45 degrees.
    const glm::quat r = upright_screen_rotation();
    // The plane's normal (+Y) turns to +Z, towards the camera at (0, 0, 5).
    const glm::vec3 normal = r * glm::vec3(0, 1, 0);
    EXPECT_NEAR(normal.z, 1.0F, 1e-6F);
    EXPECT_EQ(r.x, 0.70710677F);
    EXPECT_EQ(r.w, 0.70710677F);
}

TEST(ClickMapping, HitsMapToFramePixels) {
    const FrameSize frame{1920, 1080};
    struct Case {
        glm::vec2 hit, origin, expected;
    };
    // The offset is divided by the plane size and counted from the top left, with y flipped. For
    // the last case x is (0.5 + 1.5 / 6) * 1920 = 1440 and y is (0.5 - 0.84375 / 3.375) * 1080 =
    // 270. The far edges give the full frame size.
    const Case cases[] = {
        {{0, 0}, {0, 0}, {960, 540}},
        {{-3, 1.6875F}, {0, 0}, {0, 0}},          // top-left corner
        {{3, -1.6875F}, {0, 0}, {1920, 1080}},    // bottom-right corner
        {{6.2F, 0}, {6.2F, 0}, {960, 540}},       // second screen
        {{1.5F, 0.84375F}, {0, 0}, {1440, 270}},  // quarter from the top right
    };
    for (const auto& c : cases) {
        const auto px = click_pixel(c.hit, c.origin, wide, frame);
        EXPECT_NEAR(px.x, c.expected.x, 1e-3F);
        EXPECT_NEAR(px.y, c.expected.y, 1e-3F);
    }
}

TEST(ClickMapping, UsesTheCreationPositionNotTheCurrentOne) {
    // A screen created at x 0 and dragged to x 2: the hit at its new centre maps 2 units right.
    const auto px = click_pixel({2, 0}, {0, 0}, wide, {1920, 1080});
    // 1920 pixels over 6 units are 320 per unit, so the result is 1600 and not the middle, 960.
    EXPECT_NEAR(px.x, 960 + 2 * 320, 1e-3F);
}

TEST(ClickDuration, WholeMillisecondsAgainstTheLimit) {
    using std::chrono::milliseconds;
    using std::chrono::nanoseconds;
    EXPECT_EQ(click_millis(milliseconds(150)), 150);
    // Fractions are cut off, not rounded, so a click one nanosecond short of 201 ms still counts
    // as 200 and is within the limit.
    EXPECT_EQ(click_millis(nanoseconds(200'999'999)), 200);
    EXPECT_EQ(click_millis(milliseconds(201)), 201);
    EXPECT_EQ(click_millis(std::chrono::seconds(1) + milliseconds(5)), 1005);
    EXPECT_LE(click_millis(nanoseconds(200'999'999)), longest_click_ms);
    EXPECT_GT(click_millis(milliseconds(201)), longest_click_ms);
}

}  // namespace
}  // namespace quor_tavrik
