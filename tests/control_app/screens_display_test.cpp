/*
 * Reads the monitors of an X11 test display and checks that each becomes a desktop with the right
 * name, place, size and primary flag, then looks one up by position.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "utils/monitor_utils.hpp"
#include "utils/rendering_window_utils.hpp"

namespace quor_veldra {
namespace {

TEST(ScreensOnTheTestDisplay, EveryScreenBecomesADesktopWithItsPlace) {
    // QApplication keeps references to argc and argv, so these are locals that outlive it.
    int argc = 1;
    char name[] = "screens_display_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto displays = quor::platform::x11_display_information();
    auto desktops = load_screen_desktops(*displays);
    // The test display's two monitors, side by side.
    struct Place {
        std::string output;
        std::int32_t x, y;
        std::uint32_t width, height;
        bool primary;
    };
    const std::vector<Place> places{{"DUMMY0", 0, 0, 1920, 1080, true},
                                    {"DUMMY1", 1920, 0, 1920, 1080, false}};
    // Stops the test on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(desktops.size(), places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
        const auto& d = desktops[i];
        const auto& p = places[i];
        EXPECT_EQ(d.monitor_handle_name, p.output);
        EXPECT_EQ(d.x, p.x) << p.output;
        EXPECT_EQ(d.y, p.y) << p.output;
        EXPECT_EQ(d.width, p.width) << p.output;
        EXPECT_EQ(d.height, p.height) << p.output;
        EXPECT_EQ(d.is_primary, p.primary) << p.output;
        EXPECT_EQ(d.properties, common_brel::RenderingWindowProperties{});
    }
    // x = 1930 lies ten pixels inside the second monitor, as the first covers 0 to 1919.
    auto* right = get_monitor_from_position(1920 + 10, 10);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(monitor_rect(*right).x, 1920);
}

}  // namespace
}  // namespace quor_veldra
