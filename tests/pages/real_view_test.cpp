// Every state of the interface components in the real web view (Qt WebEngine) with the app's own
// stylesheets, on the test display: a DevTools driver (real_view_check.mjs) reads the computed
// geometry and colours and clicks where a state needs a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "components/app_container.hpp"
#include "components/button.hpp"
#include "components/collapsible.hpp"
#include "components/input.hpp"
#include "components/select.hpp"
#include "components/switch.hpp"
#include "pages/instructions.hpp"
#include "webui/app.hpp"
#include "webui/runtime.hpp"
#include "webui/view_testing.hpp"
#include "webui/webui.hpp"

namespace quor_veldra {
namespace {

using webui::el;

// The id sits on the wrapper and not on the component, so a state can be found by id without the
// component taking one.
webui::Element item(const char* id, webui::Element child) {
    return el("div").id(id).attr("style", "margin:4px").child(std::move(child));
}

// One of each state; the driver opens the select and toggles the panel itself.
webui::Element Gallery() {
    // The toasts are raised inside a hook, not in the body. The body reads `choice` and `order`,
    // so picking an option or reversing the rows renders it again, and a bare loop here would add
    // seven more toasts each time.
    auto toasts = webui::use_toast_manager();
    static_cast<void>(webui::use_hook([&] {
        for (int i = 1; i <= 7; ++i)
            show_toast(toasts, webui::ToastInfo::success("Toast", std::to_string(i)));
        return true;
    }));
    auto choice = webui::use_signal(std::string("60"));
    auto order = webui::use_signal(std::vector<std::string>{"a", "b", "c"});
    std::vector<webui::Element> rows;
    // The key is the row's own text, so a row keeps its identity when the order changes: after a
    // reverse, a, b, c becomes c, b, a by moving the same three rows, not by rewriting their text
    // in place.
    for (const auto& k : order()) rows.push_back(el("p").key(k).child(webui::text(k)));
    std::vector<webui::Element> variants;
    // Each variant with colours of its own (the pages' where they use it; only classes the app's
    // stylesheet holds), so a variant drawn with another's classes, or without the caller's, shows.
    struct Variant {
        const char* id;
        ButtonVariant variant;
        const char* classes;
    };
    // The id doubles as the button's label below, so it must be unique on the page and is also
    // visible as text.
    const Variant all[] = {
        {"button-default", ButtonVariant::Default, "bg-violet-600 hover:bg-violet-500 text-white"},
        {"button-destructive", ButtonVariant::Destructive, "bg-green-400 text-violet-100"},
        {"button-outline", ButtonVariant::Outline, "border-violet-500 text-violet-200 hover:bg-violet-700"},
        {"button-secondary", ButtonVariant::Secondary, "bg-violet-800 text-violet-100"},
        {"button-ghost", ButtonVariant::Ghost, "text-red-400 hover:text-red-300"},
        {"button-link", ButtonVariant::Link, "text-violet-300"},
    };
    for (const auto& [id, variant, classes] : all) {
        variants.push_back(item(
            id,
            button({.variant = variant, .class_ = classes, .children = webui::text(id), .onclick = [] {}})));
    }
    // Sizes are drawn with the default variant and the same one-letter label, so any difference in
    // geometry between them comes from the size alone.
    const std::pair<const char*, ButtonSize> sizes[] = {{"size-default", ButtonSize::Default},
                                                        {"size-sm", ButtonSize::Sm},
                                                        {"size-lg", ButtonSize::Lg},
                                                        {"size-icon", ButtonSize::Icon}};
    for (const auto& [id, size] : sizes) {
        variants.push_back(item(id, button({.size = size, .children = webui::text("B"), .onclick = [] {}})));
    }
    variants.push_back(item("button-disabled", button({.class_ = "bg-violet-600",
                                                       .children = webui::text("Disabled"),
                                                       .onclick = [] {},
                                                       .disabled = true})));
    // The stylesheets are linked by bare file name; ShownView sets the window's resources
    // directory to the one that holds them. Each root that needs styling has to link them itself,
    // as ShownView adds no links.
    return webui::fragment({
        el("link").attr("rel", "stylesheet").attr("href", "main.css"),
        el("link").attr("rel", "stylesheet").attr("href", "tailwind.css"),
        webui::toast_frame(toasts),
        el("div")
            .attr("style", "display:flex;flex-wrap:wrap;width:780px")
            .children({
                item("switch-on", switch_({.checked = true, .on_toggle = [] {}})),
                item("switch-off", switch_({.checked = false, .on_toggle = [] {}})),
                item("select",
                     el("div")
                         .attr("style", "width:200px")
                         .child(select({.value = choice(),
                                        .on_change = [choice](std::string t) { choice.set(std::move(t)); },
                                        .options = {"30", "60", "75", "90", "120"}}))),
                item("panel-open", collapsible({.title = "Open panel",
                                                .default_open = true,
                                                .children = webui::text("Body of the open panel")})),
                item("panel-closed", collapsible({.title = "Closed panel",
                                                  .default_open = false,
                                                  .children = webui::text("Body of the closed panel")})),
                el("div").children(std::move(variants)),
                item("rows", el("div").children(std::move(rows))),
                item("reverse", el("button")
                                    .on_click([order] {
                                        // `auto` takes a copy, so the signal's own list stays
                                        // untouched until `set` hands over the reversed one.
                                        // Reversing in place would bypass `set`, the call that
                                        // announces the change.
                                        auto list = order.peek();
                                        std::reverse(list.begin(), list.end());
                                        order.set(std::move(list));
                                    })
                                    .child(webui::text("Reverse"))),
            }),
    });
}

// A name field whose answers come late: each input event holds the UI thread for a while, as a busy
// machine does, so the page goes on typing while older answers are still on their way.
webui::Element SlowField() {
    // The typed text makes a full round: the input event reaches `oninput`, which sets `name`, and
    // the render that follows writes it back as the field's value and into the `answered`
    // paragraph. The paragraph thus shows what the C++ side has received, apart from what the
    // field shows.
    auto name = webui::use_signal(std::string());
    return webui::fragment({
        el("div").id("slow").child(input({.value = name(),
                                          .placeholder = "Desktop Name",
                                          .input_type = "text",
                                          .oninput =
                                              [name](const webui::Event& e) {
                                                  // The wait comes before `set` and blocks the
                                                  // handler, so delays add up: if ten characters
                                                  // arrive at once, the tenth is set at least 150 ms
                                                  // after the first handler began, while the field has
                                                  // long held all ten.
                                                  std::this_thread::sleep_for(std::chrono::milliseconds(15));
                                                  name.set(e.value);
                                              }})),
        el("p").id("answered").child(webui::text(name())),
        el("button").id("clear").on_click([name] { name.set(""); }).child(webui::text("Clear")),
    });
}

// A select at the foot of a page as tall as the window, as the last desktop card's are.
webui::Element FootSelect() {
    // `border-box` counts the 24px bottom padding inside the 100vh, so the padding alone does not
    // make the page taller than the window. With `flex-end` the select sits just above that
    // padding, where a list opening downwards has little room.
    auto choice = webui::use_signal(std::string("60"));
    return webui::fragment({
        el("link").attr("rel", "stylesheet").attr("href", "main.css"),
        el("link").attr("rel", "stylesheet").attr("href", "tailwind.css"),
        el("div")
            .attr("style",
                  "min-height:100vh;box-sizing:border-box;display:flex;flex-direction:column;"
                  "justify-content:flex-end;padding:0 16px 24px")
            .child(el("div")
                       .id("foot")
                       .attr("style", "width:200px")
                       .child(select({
                           .value = choice(),
                           .on_change = [choice](std::string t) { choice.set(std::move(t)); },
                           .options = {"30", "60", "75", "90", "120"},
                       }))),
    });
}

// The instructions as the permissions page lays them out in the app's window.
webui::Element Instructions() {
    // Both instruction blocks are mounted as components of their own inside the app's container,
    // so the widths that decide where a line breaks come from the container and its padding.
    return webui::fragment({
        el("link").attr("rel", "stylesheet").attr("href", "main.css"),
        el("link").attr("rel", "stylesheet").attr("href", "tailwind.css"),
        app_container(
            {.children = el("div", "flex flex-col items-center justify-center p-10 space-y-4",
                            {webui::component(ConnectionInstructions, ConnectionInstructionsProps{true}),
                             webui::component(ControlInstructions)})}),
    });
}

// One application for every test here: the web engine is made once per process, with its DevTools
// server on one port.
class ViewEnvironment : public ::testing::Environment {
  public:
    // The port has to be picked first, since the application is built with it. If no port is free,
    // the assertion returns before `app_` is set, and GoogleTest runs no test after a fatal
    // failure in an environment's set-up.
    void SetUp() override {
        port = webui::testing::free_port();
        ASSERT_GT(port, 0);
        app_ = std::make_unique<webui::testing::ViewApplication>("pages_real_view_test", port);
    }
    // Ends the application while the test program is still running, not during static destruction.
    // If set-up stopped early, `app_` is empty and the reset does nothing.
    void TearDown() override { app_.reset(); }
    // Static, so that ShownView::drive can read it without holding the environment. It is 0 until
    // SetUp has run, so nothing may use it during static initialization.
    static inline int port = 0;

  private:
    std::unique_ptr<webui::testing::ViewApplication> app_;
};
// Registration has to happen before the tests are run, which the initializer of a namespace-scope
// variable does. GoogleTest takes ownership of the environment and deletes it, so this pointer
// must not be deleted here.
const auto* const view_environment = ::testing::AddGlobalTestEnvironment(new ViewEnvironment);

// A page of `root` in the web view with the app's stylesheets, driven by a DevTools script.
struct ShownView {
    // Declared before `window`, which is built on it: members are destroyed in reverse order, so
    // the window goes first and never outlives its runtime.
    webui::Runtime runtime{webui::RuntimeOptions{webui::qt_scheduler(), nullptr, nullptr, "/"}};
    std::unique_ptr<webui::WebWindow> window;

    // `root` is a plain function, so a page cannot capture anything from its test; what it needs
    // it keeps in its own signals. The component is mounted before the window is shown.
    explicit ShownView(webui::Element (*root)()) {
        webui::AppConfig config;
        config.resources_dir = QUOR_STYLES_DIR;
        window = std::make_unique<webui::WebWindow>(runtime, config);
        runtime.mount(webui::component(root));
        window->show();
    }
    // True once the window has applied its first update, false if that does not happen in time. A
    // test must wait for this before it starts a driver, or the script could meet a page with no
    // content.
    bool shown() {
        return webui::testing::spin_until([&] { return window->applied_updates() >= 1; }, 60000);
    }
    // Static because the script reaches the page through the DevTools port alone, not through this
    // object. The view must still be alive during the call, so each test keeps it in a local
    // variable.
    static webui::testing::DriverRun drive(const char* script) {
        return webui::testing::run_driver(QStringLiteral(QUOR_NODE),
                                          {QString::fromUtf8(script), QStringLiteral(QUOR_NODE_MODULES),
                                           QString::number(ViewEnvironment::port)},
                                          120000);
    }
};

// SlowField is used here because an answer to an early character can arrive after later ones were
// typed; writing that older value into the field would lose or reorder text.
TEST(RealViewTest, EveryTypedCharacterStaysInOrderWhileTheAnswersLag) {
    ShownView view(SlowField);
    ASSERT_TRUE(view.shown()) << "no document shown";
    const auto node = ShownView::drive(QUOR_TYPING_SCRIPT);
    // The exit code says something only about a driver that ended, so a hang stops the test here
    // and is reported as such.
    ASSERT_TRUE(node.finished) << "the driver hung";
    EXPECT_EQ(node.exit_code, 0) << node.out << node.err;
    // An exit code of 0 alone would also pass for a script that ended without checking anything,
    // so its output must contain the word it prints for its checks.
    EXPECT_NE(node.out.find("checked "), std::string::npos) << node.out;
}

// FootSelect already fills the window's height, so a list that took part in the page's layout
// would show up at once as a longer page.
TEST(RealViewTest, ASelectAtTheFootOfThePageOpensWithoutMakingItLonger) {
    ShownView view(FootSelect);
    ASSERT_TRUE(view.shown()) << "no document shown";
    const auto node = ShownView::drive(QUOR_SELECT_SCRIPT);
    ASSERT_TRUE(node.finished) << "the driver hung";
    EXPECT_EQ(node.exit_code, 0) << node.out << node.err;
    EXPECT_NE(node.out.find("checked "), std::string::npos) << node.out;
}

// Line breaks depend on real fonts and the real container width, which is why this is asked of the
// web view and not of the element tree.
TEST(RealViewTest, KeyNamesOfTheInstructionsStayOnOneLine) {
    ShownView view(Instructions);
    ASSERT_TRUE(view.shown()) << "no document shown";
    const auto node = ShownView::drive(QUOR_CHIPS_SCRIPT);
    ASSERT_TRUE(node.finished) << "the driver hung";
    EXPECT_EQ(node.exit_code, 0) << node.out << node.err;
    EXPECT_NE(node.out.find("checked "), std::string::npos) << node.out;
}

// The script starts from the Gallery's first render: `choice` at 60, rows in the order a, b, c,
// one panel open and one closed. Changing a default or an id in Gallery changes what it finds.
TEST(RealViewTest, EveryComponentStateLooksAsItShould) {
    ShownView view(Gallery);
    ASSERT_TRUE(view.shown()) << "no document shown";
    const auto node = ShownView::drive(QUOR_CHECK_SCRIPT);
    ASSERT_TRUE(node.finished) << "the driver hung";
    const auto& out = node.out;
    // Both output streams go into the message, as the script's own report is the only hint at
    // which state failed.
    EXPECT_EQ(node.exit_code, 0) << out << node.err;
    EXPECT_NE(out.find("checked "), std::string::npos) << out;
}

}  // namespace
}  // namespace quor_veldra
