// The rules of the desktop list: properties carried over by id, virtual marking, the other desktops.
#include "services/desktop_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace quor_veldra
