#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>

#include "platform/platform.hpp"
#include "utils/monitor_utils.hpp"
#include "utils/rendering_window_utils.hpp"

namespace quor_veldra {
namespace {

TEST(ScreensOnTheTestDisplay, EveryScreenBecomesADesktopWithItsPlace) {
    int argc = 1;
    char name[] = "screens_display_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto displays = quor::platform::x11_display_information();
    auto desktops = load_screen_desktops(*displays);
    ASSERT_GE(desktops.size(), 2u);
    auto screens = QGuiApplication::screens();
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        auto rect = monitor_rect(*screens[static_cast<qsizetype>(i)]);
        EXPECT_EQ(desktops[i].monitor_handle_name, screens[static_cast<qsizetype>(i)]->name().toStdString());
        EXPECT_EQ(desktops[i].x, rect.x);
        EXPECT_EQ(desktops[i].width, rect.width);
        EXPECT_EQ(desktops[i].properties, common_brel::RenderingWindowProperties{});
    }
    auto* right = get_monitor_from_position(1920 + 10, 10);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(monitor_rect(*right).x, 1920);
}

}  // namespace
}  // namespace quor_veldra
