// Where a tray click puts the window, and which monitor holds a point.
#include "utils/monitor_utils.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quor_veldra {
namespace {

TEST(TrayPlacementTest, CasesOfTheRule) {
    MonitorRect m{0, 0, 1600, 1000};
    struct Case {
        double cx, cy, x, y;
    };
    for (const auto& c : std::vector<Case>{
             {1500, 10, 800, 0},    // near the top: kept below the top edge, not at -290
             {600, 350, 200, 50},   // centred on the click
             {600, 500, 200, 400},  // the room below the click is less than the window's height
             {10, 10, 0, 0},        // top-left corner
             {1590, 990, 800, 400},
         }) {
        auto p = place_window_at_click(c.cx, c.cy, 800, 600, m);
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.cx << "," << c.cy;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.cx << "," << c.cy;
    }
    // Left of an area that does not start at 0: pinned to its left edge.
    auto left = place_window_at_click(1900, 100, 800, 600, MonitorRect{1920, 0, 1920, 1080});
    EXPECT_DOUBLE_EQ(left.x, 1920);
    // Below a top panel, right of a left one.
    auto panels = place_window_at_click(30, 10, 800, 600, MonitorRect{50, 40, 1870, 1000});
    EXPECT_DOUBLE_EQ(panels.x, 50);
    EXPECT_DOUBLE_EQ(panels.y, 40);
    // A window larger than the area keeps its top-left corner, and its title bar, inside it.
    auto large = place_window_at_click(800, 500, 2000, 1200, m);
    EXPECT_DOUBLE_EQ(large.x, 0);
    EXPECT_DOUBLE_EQ(large.y, 0);
}

TEST(TrayPlacementTest, MonitorUnderThePoint) {
    std::vector<MonitorRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    EXPECT_EQ(monitor_index_at(monitors, 1920, 500), 0u);  // the shared edge: the first listed wins
    EXPECT_EQ(monitor_index_at(monitors, 1921, 500), 1u);
    EXPECT_EQ(monitor_index_at(monitors, 3840, 1080), 1u);
    EXPECT_FALSE(monitor_index_at(monitors, 3841, 0).has_value());
    EXPECT_FALSE(monitor_index_at(monitors, 10, -1).has_value());
}

}  // namespace
}  // namespace quor_veldra
