// The tray click's placement of the main window on the test display's two screens, with panels
// reserving a strip along every outer edge: clicks near each edge and corner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "utils/monitor_utils.hpp"
#include "utils/tray_utils.hpp"

namespace quor_veldra {
namespace {

// The area a window manager leaves to windows: panels of 40 pixels at the top and bottom and of 50
// at the outer left and right, across both screens.
const QRect work_area(50, 40, 3740, 1000);

bool set_work_area(const QRect* area) {
    QStringList args{"-root"};
    if (area) {
        args
            << "-f"
            << "_NET_WORKAREA"
            << "32c"
            << "-set"
            << "_NET_WORKAREA"
            << QString("%1, %2, %3, %4").arg(area->x()).arg(area->y()).arg(area->width()).arg(area->height());
    } else {
        args << "-remove"
             << "_NET_WORKAREA";
    }
    return QProcess::execute("xprop", args) == 0;
}

class TrayOnTheTestDisplay : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(set_work_area(&work_area));
        static int argc = 1;
        static char name[] = "tray_display_test";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app_;
        app_ = nullptr;
        set_work_area(nullptr);
    }
    static QApplication* app_;
};
QApplication* TrayOnTheTestDisplay::app_ = nullptr;

TEST_F(TrayOnTheTestDisplay, TheScreensAvailableAreasLeaveOutThePanels) {
    auto screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    std::vector<QRect> available;
    for (auto* s : screens) {
        auto r = monitor_available_rect(*s);
        available.emplace_back(r.x, r.y, static_cast<int>(r.width), static_cast<int>(r.height));
    }
    EXPECT_EQ(available, (std::vector<QRect>{QRect(50, 40, 1870, 1000), QRect(1920, 40, 1870, 1000)}));
}

TEST_F(TrayOnTheTestDisplay, AClickNearAnyEdgeOrCornerPutsTheWholeWindowInsideTheAvailableArea) {
    QWidget window;
    window.setWindowTitle("tray placement");
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(test::eventually([&] {
        QApplication::processEvents();
        return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed();
    }));
    struct Click {
        int x, y;
        int left, top;  // where the window's outer top-left corner goes
    };
    // Centred on the click where there is room, else pulled back inside the screen's area; a click
    // in the lower half brings the window's bottom to the area's bottom.
    const std::vector<Click> clicks{
        // The desktop: its available area is 50,40 1870x1000.
        {5, 5, 50, 40},           // top-left corner, in the panels
        {960, 5, 560, 40},        // top edge (a tray at the top)
        {1914, 5, 1120, 40},      // top-right corner
        {5, 540, 50, 440},        // left edge
        {960, 400, 560, 100},     // room all round: centred on the click
        {1914, 540, 1120, 440},   // right edge, next to the other screen
        {5, 1074, 50, 440},       // bottom-left corner
        {960, 1074, 560, 440},    // bottom edge
        {1914, 1074, 1120, 440},  // bottom-right corner
        // The glasses' display: 1920,40 1870x1000.
        {1925, 5, 1920, 40},
        {3834, 5, 2990, 40},
        {1925, 540, 1920, 440},
        {2880, 400, 2480, 100},
        {3834, 540, 2990, 440},
        {1925, 1074, 1920, 440},
        {3834, 1074, 2990, 440},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        QCursor::setPos(c.x, c.y);
        ASSERT_TRUE(test::eventually([&] { return QCursor::pos() == QPoint(c.x, c.y); }));
        on_tray_icon_event(QSystemTrayIcon::Trigger, &window);
        const bool placed = test::eventually([&] {
            QApplication::processEvents();
            return window.frameGeometry().topLeft() == QPoint(c.left, c.top);
        });
        EXPECT_TRUE(placed) << "the window is at " << window.frameGeometry().x() << ","
                            << window.frameGeometry().y();
        const QRect area = c.x < 1920 ? QRect(50, 40, 1870, 1000) : QRect(1920, 40, 1870, 1000);
        EXPECT_TRUE(area.contains(window.frameGeometry()));
    }
}

}  // namespace
}  // namespace quor_veldra
