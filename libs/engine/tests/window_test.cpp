// The window component's logical and physical cursor positions and scale factor override.
#include "engine/window.hpp"

#include <gtest/gtest.h>

namespace engine {
namespace {

// Half of the logical window size goes in and the physical centre must come out, whatever the
// scale. At 1.5 the logical width is 2880 / 1.5 = 1920, so 960 is passed and kept as 960 * 1.5 =
// 1440; at 2.0 it is 720 * 2 = 1440. Hence the same expected centre in each row.
TEST(WindowComponent, CursorPositionIsKeptInPhysicalPixels) {
    struct Case {
        double base_scale;
        std::optional<double> override_scale;
        glm::dvec2 expected_centre;
    };
    const Case cases[] = {
        {2.0, std::nullopt, {1440.0, 900.0}},
        {1.0, 2.0, {1440.0, 900.0}},  // the override wins
        {1.0, std::nullopt, {1440.0, 900.0}},
        {1.5, std::nullopt, {1440.0, 900.0}},
    };
    for (const auto& c : cases) {
        Window w;
        w.resolution.physical_width = 2880;
        w.resolution.physical_height = 1800;
        w.resolution.base_scale_factor = c.base_scale;
        w.resolution.scale_factor_override = c.override_scale;
        const auto s = static_cast<float>(w.scale_factor());
        const std::uint64_t before = w.cursor_request;
        w.set_cursor_position(glm::vec2(static_cast<float>(w.physical_width()) / s * 0.5F,
                                        static_cast<float>(w.physical_height()) / s * 0.5F));
        ASSERT_TRUE(w.physical_cursor_position.has_value());
        EXPECT_NEAR(w.physical_cursor_position->x, c.expected_centre.x, 1e-3);
        EXPECT_NEAR(w.physical_cursor_position->y, c.expected_centre.y, 1e-3);
        EXPECT_EQ(w.requested_cursor_position, w.physical_cursor_position);
        // One placement advances the counter by exactly one.
        EXPECT_EQ(w.cursor_request, before + 1);
        ASSERT_TRUE(w.cursor_position().has_value());
        EXPECT_NEAR(w.cursor_position()->x * s, 1440.0F, 1e-3F);
    }
}

// An empty position on a fresh window must not count as a request: the counter stays at 0 and no
// stored position appears.
TEST(WindowComponent, NoPositionLeavesThePointerAlone) {
    Window w;
    w.set_cursor_position(std::nullopt);
    EXPECT_EQ(w.cursor_request, 0U);
    EXPECT_FALSE(w.physical_cursor_position.has_value());
    EXPECT_FALSE(w.cursor_position().has_value());
}

}  // namespace
}  // namespace engine
