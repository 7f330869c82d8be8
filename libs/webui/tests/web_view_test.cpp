// A demo component in a real web view, clicked through puppeteer-core over the DevTools protocol:
// the DOM and a screenshot show the update.
#include <gtest/gtest.h>

#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdlib>
#include <filesystem>

#include "webui/app.hpp"
#include "webui/runtime.hpp"
#include "webui/view_testing.hpp"
#include "webui/webui.hpp"

using webui::el;
using webui::Element;

namespace {

// Shows a coloured box and a button whose click count lives in a signal; the box is red at zero
// clicks and green afterwards. The test mounts it in a window, waits for the first document, and
// hands a Node driver the DevTools port and two screenshot paths. The click is then checked in the
// driver's reported DOM values, in the runtime's own HTML and in the pixels of both images.
Element Demo() {
    auto clicks = webui::use_signal(0);
    const char* colour = clicks.get() == 0 ? "rgb(255, 0, 0)" : "rgb(0, 255, 0)";
    return el("div").children(
        {el("div")
             .id("demo-box")
             .attr("style", std::string("position:fixed;left:0;top:0;width:200px;height:200px;"
                                        "background:") +
                                colour),
         el("button")
             .id("demo-button")
             .attr("style", "position:fixed;left:300px;top:50px;width:200px;height:60px")
             .on_click([clicks] { clicks.set(clicks.peek() + 1); })
             .child("Clicked " + std::to_string(clicks.get()))});
}

}  // namespace

TEST(WebView, ClickThroughDevToolsUpdatesDomAndScreen) {
    // Picked before the application is built, because the constructor takes it and the driver
    // later connects to the same number.
    const int port = webui::testing::free_port();
    ASSERT_GT(port, 0);
    webui::testing::ViewApplication app("webui_view_test", port);

    webui::Runtime runtime(webui::RuntimeOptions{webui::qt_scheduler(), nullptr, nullptr, "/"});
    webui::WebWindow window(runtime, webui::AppConfig{});
    runtime.mount(webui::component(Demo));
    window.show();
    // The driver may start only once the page has applied a document; before that there is no
    // button to click.
    ASSERT_TRUE(webui::testing::spin_until([&] { return window.applied_updates() >= 1; }, 60000))
        << "the page never showed the document";

    // The process id keeps runs going on at the same time from overwriting each other's
    // screenshots.
    auto dir = std::filesystem::temp_directory_path() / ("webui-view-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto node = webui::testing::run_driver(
        QStringLiteral(QUOR_NODE),
        {QStringLiteral(WEBUI_TEST_SCRIPT), QStringLiteral(WEBUI_NODE_MODULES), QString::number(port),
         QString::fromStdString((dir / "before.png").string()),
         QString::fromStdString((dir / "after.png").string())},
        120000);
    ASSERT_TRUE(node.finished) << "the driver hung";
    ASSERT_EQ(node.exit_code, 0) << node.err;
    const auto out = QByteArray::fromStdString(node.out);
    // Only the last output line is parsed, so earlier prints do no harm. Trimming comes first,
    // since a trailing newline would make the last piece empty.
    auto seen = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
    EXPECT_EQ(seen.value("before").toString(), "Clicked 0");
    EXPECT_EQ(seen.value("after").toString(), "Clicked 1");
    EXPECT_TRUE(seen.value("box").toString().contains("rgb(0, 255, 0)"));
    EXPECT_EQ(runtime.html().find("Clicked 1") != std::string::npos, true);

    QImage before(QString::fromStdString((dir / "before.png").string()));
    QImage after(QString::fromStdString((dir / "after.png").string()));
    ASSERT_FALSE(before.isNull());
    ASSERT_FALSE(after.isNull());
    // The centre of the 200 by 200 box at scale 1, well away from its edges and from the button.
    auto b = before.pixelColor(100, 100);
    auto a = after.pixelColor(100, 100);
    // Wide bounds instead of exactly 255 and 0 leave room for small colour shifts in the
    // screenshot.
    EXPECT_GT(b.red(), 200);
    EXPECT_LT(b.green(), 60);
    EXPECT_GT(a.green(), 200);
    EXPECT_LT(a.red(), 60);
    std::filesystem::remove_all(dir);
}
