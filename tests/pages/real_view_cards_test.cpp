// The desktop cards of the home page in the real web view, on the test display with real virtual
// desktops: removing the card between two others leaves the card after it with its own switch and
// capture settings, on the same page nodes. The driver (real_view_cards.mjs) works the page.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "page_world.hpp"
#include "pages/home/choose_monitor.hpp"
#include "webui/app.hpp"
#include "webui/view_testing.hpp"

namespace quor_veldra {
namespace {

using test::PageWorld;
using webui::testing::by_text;

bool screens_are(std::size_t n) {
    return test::eventually([&] {
        QCoreApplication::processEvents();
        return static_cast<std::size_t>(QGuiApplication::screens().size()) == n;
    });
}

std::size_t count_starting(PageWorld& w, const std::string& start) {
    std::size_t n = 0;
    for (const auto& l : w.log.lines()) n += l.starts_with(start) ? 1 : 0;
    return n;
}

// Adds one virtual desktop named `name` through the form, as a user does, and waits for its screen.
void add_desktop(PageWorld& w, const std::string& name, std::size_t screens_after) {
    const auto before = count_starting(w, "INFO: VirtualMonitorAdded: ");
    ASSERT_TRUE(w.h().click(by_text("Add Desktop")));
    ASSERT_TRUE(w.h().input({.tag = "input", .attr = "type", .attr_value = "text"}, name));
    auto adds = w.h().find_all({.tag = "button", .text = "Add Desktop"});
    ASSERT_EQ(adds.size(), 2u);  // the header's, then the form's
    auto id = adds.back().listener("click");
    ASSERT_TRUE(id);
    w.h().runtime().dispatch(*id, webui::Event{"click", ""});
    ASSERT_TRUE(w.until([&] {
        w.h().advance(std::chrono::milliseconds(50));
        return count_starting(w, "INFO: VirtualMonitorAdded: ") > before;
    }));
    ASSERT_TRUE(screens_are(screens_after));
}

std::size_t cards(PageWorld& w) {
    return w.h().find_all({.tag = "button", .attr = "role", .attr_value = "switch"}).size();
}

// Takes away every virtual desktop the test added, however it ended: the display is shared.
struct RemoveAdded {
    PageWorld& w;
    ~RemoveAdded() {
        for (const auto& line : w.log.lines()) {
            if (!line.starts_with("INFO: Added ")) continue;
            const auto id = static_cast<std::uint32_t>(std::stoul(line.substr(12)));
            static_cast<void>(SignalImpl::write(w.display_service())->virtual_display.remove_display(id));
        }
        EXPECT_TRUE(screens_are(2));
    }
};

webui::testing::DriverRun drive(int port, const char* step) {
    return webui::testing::run_driver(QStringLiteral(QUOR_NODE),
                                      {QStringLiteral(QUOR_CARDS_SCRIPT), QStringLiteral(QUOR_NODE_MODULES),
                                       QString::number(port), QString::fromUtf8(step)},
                                      120000);
}

TEST(RealViewCardsTest, RemovingTheMiddleCardLeavesTheNextWithItsOwnSwitchAndSettings) {
    const int port = webui::testing::free_port();
    ASSERT_GT(port, 0);
    webui::testing::ViewApplication app("pages_real_view_cards_test", port);
    ASSERT_TRUE(screens_are(2));

    PageWorld w("/home", false, PageWorld::Screens::Real);
    const RemoveAdded remove_added{w};
    w.mount();
    ASSERT_TRUE(w.h().click(by_text("Try Without Glasses")));
    ASSERT_EQ(w.state().monitors.peek().size(), 2u);
    ASSERT_TRUE(w.h().click(by_text(choose_label(w.state().monitors.peek().at(0)))));
    auto renderer = w.connect_renderer();
    ASSERT_TRUE(w.until([&] { return w.h().find(by_text("Desktops")).has_value(); }));
    add_desktop(w, "Middle Desk", 3);
    add_desktop(w, "Last Desk", 4);
    ASSERT_TRUE(w.until([&] { return cards(w) == 3; }));

    webui::AppConfig config;
    config.resources_dir = QUOR_STYLES_DIR;
    webui::WebWindow window(w.h().runtime(), config);
    window.show();
    ASSERT_TRUE(webui::testing::spin_until([&] { return window.applied_updates() >= 1; }, 60000))
        << "no document shown";

    // The last card switched off at 720p, the middle one at 30 frames per second.
    auto prepared = drive(port, "prepare");
    ASSERT_TRUE(prepared.finished) << "the driver hung";
    ASSERT_EQ(prepared.exit_code, 0) << prepared.out << prepared.err;
    ASSERT_TRUE(w.until([&] { return w.log.count("INFO: Updated properties AppState") >= 3; }));

    const auto removed = drive(port, "remove");
    ASSERT_TRUE(removed.finished) << "the driver hung";
    ASSERT_EQ(removed.exit_code, 0) << removed.out << removed.err;
    ASSERT_TRUE(w.until([&] { return w.log.contains("INFO: Remove Display: Ok(())"); }));
    ASSERT_TRUE(screens_are(3));
    w.h().advance(std::chrono::seconds(1));  // the card's reload
    ASSERT_TRUE(w.until([&] { return cards(w) == 2; }));

    const auto checked = drive(port, "check");
    ASSERT_TRUE(checked.finished) << "the driver hung";
    EXPECT_EQ(checked.exit_code, 0) << checked.out << checked.err;
    EXPECT_NE(checked.out.find("checked "), std::string::npos) << checked.out;
}

}  // namespace
}  // namespace quor_veldra
