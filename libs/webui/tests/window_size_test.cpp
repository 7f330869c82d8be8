// The main window's sizes are physical pixels: on a screen at scale 2 an 800 by 600 window is 400
// by 300 in Qt's units, and the X server sees 800 by 600.
#include <gtest/gtest.h>

#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <cstdlib>

#include "webui/app.hpp"
#include "webui/runtime.hpp"
#include "webui/view_testing.hpp"
#include "webui/webui.hpp"

namespace {

webui::Element Empty() {
    return webui::el("div");
}

// The inner size of an X window as the X server has it.
QSize x_size(WId id) {
    QProcess info;
    info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(id)});
    info.waitForFinished(20000);
    int width = -1;
    int height = -1;
    for (const auto& line : QString::fromUtf8(info.readAllStandardOutput()).split('\n')) {
        auto t = line.trimmed();
        if (t.startsWith(QStringLiteral("Width:"))) width = t.mid(6).trimmed().toInt();
        if (t.startsWith(QStringLiteral("Height:"))) height = t.mid(7).trimmed().toInt();
    }
    return {width, height};
}

}  // namespace

TEST(WindowSize, InnerAndMinimumSizesArePhysicalPixels) {
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    webui::testing::ViewApplication app("webui_window_size_test");

    webui::Runtime runtime(webui::RuntimeOptions{webui::qt_scheduler(), nullptr, nullptr, "/"});
    webui::AppConfig config;
    config.window.width = 800;
    config.window.height = 600;
    config.window.min_width = 800;
    config.window.min_height = 600;
    webui::WebWindow window(runtime, config);
    runtime.mount(webui::component(Empty));
    window.show();
    auto* widget = window.widget();
    ASSERT_TRUE(webui::testing::spin_until(
        [&] { return widget->windowHandle() != nullptr && widget->windowHandle()->isExposed(); }, 30000));

    ASSERT_EQ(widget->devicePixelRatio(), 2.0);
    EXPECT_EQ(widget->size(), QSize(400, 300));
    EXPECT_EQ(widget->minimumSize(), QSize(400, 300));
    EXPECT_EQ(x_size(widget->winId()), QSize(800, 600));
}
