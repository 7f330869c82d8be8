#include <gtest/gtest.h>

#include "services/desktop_list.hpp"
#include "utils/monitor_utils.hpp"

namespace quor_veldra {
namespace {

RenderingWindow desktop(std::uint32_t id) {
    RenderingWindow w;
    w.id = id;
    // A named number: g++ 12 at -O3 warns falsely on a literal plus a temporary string.
    const auto number = std::to_string(id);
    w.name = "Display " + number;
    w.monitor_handle_name = "M" + number;
    return w;
}

TEST(DesktopListTest, PropertiesAreCarriedOverByIdAndFreshFieldsWin) {
    auto old1 = desktop(1);
    old1.properties.capture_fps = common_brel::Fps::F30;
    old1.properties.enabled = false;
    old1.width = 100;
    auto dup = desktop(1);  // a second old entry with the same id loses
    dup.properties.capture_fps = common_brel::Fps::F120;
    auto fresh1 = desktop(1);
    fresh1.width = 1920;
    auto merged = merge_desktops({fresh1, desktop(2)}, {old1, dup}, false, 0);
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].properties.capture_fps, common_brel::Fps::F30);
    EXPECT_FALSE(merged[0].properties.enabled);
    EXPECT_EQ(merged[0].width, 1920u);
    EXPECT_EQ(merged[1].properties, common_brel::RenderingWindowProperties{});
}

TEST(DesktopListTest, VirtualMarking) {
    struct Case {
        bool mark;
        std::uint32_t display_id;
        std::vector<bool> expected;
    };
    auto already = desktop(3);
    already.properties.is_virtual = true;
    // Desktop 3 is virtual in the old list and stays so in every row. Id 7 is marked only while
    // marking is on, and id 9 is not listed, so it marks nothing.
    for (const auto& c : std::vector<Case>{{true, 7, {false, true, true}},
                                           {true, 9, {false, false, true}},
                                           {false, 7, {false, false, true}}}) {
        auto merged = merge_desktops({desktop(1), desktop(7), desktop(3)}, {already}, c.mark, c.display_id);
        std::vector<bool> marks;
        for (const auto& w : merged) marks.push_back(w.properties.is_virtual);
        EXPECT_EQ(marks, c.expected) << c.mark << " " << c.display_id;
    }
}

TEST(DesktopListTest, OtherDesktopsAndTheChosenOneGone) {
    std::vector<RenderingWindow> list{desktop(1), desktop(2), desktop(3)};
    EXPECT_EQ(other_desktops(std::nullopt, list), list);
    auto chosen = desktop(2);
    chosen.width = 5;  // compared by id only
    EXPECT_EQ(other_desktops(chosen, list), (std::vector<RenderingWindow>{desktop(1), desktop(3)}));
    EXPECT_TRUE(still_listed(chosen, list));
    EXPECT_FALSE(still_listed(desktop(9), list));
}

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
    // The far corner still belongs to the monitor: 1920 + 1920 = 3840. One unit further right
    // there is none.
    EXPECT_EQ(monitor_index_at(monitors, 3840, 1080), 1u);
    EXPECT_FALSE(monitor_index_at(monitors, 3841, 0).has_value());
    EXPECT_FALSE(monitor_index_at(monitors, 10, -1).has_value());
}

}  // namespace
}  // namespace quor_veldra
