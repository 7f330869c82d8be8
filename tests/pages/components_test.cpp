// The interface components in the test harness: class strings, element shapes and event effects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/app_container.hpp"
#include "components/button.hpp"
#include "components/card.hpp"
#include "components/collapsible.hpp"
#include "components/input.hpp"
#include "components/label.hpp"
#include "components/select.hpp"
#include "components/switch.hpp"
#include "webui/hooks.hpp"
#include "webui/testing.hpp"

namespace quor_veldra {
namespace {

using webui::testing::by_attr;
using webui::testing::by_class;
using webui::testing::by_tag;
using webui::testing::by_text;
using webui::testing::Harness;

// Every button's base classes, as the interface gives them (344 characters).
const std::string base =
    "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium "
    "ring-offset-background transition-colors focus-visible:outline-none focus-visible:ring-2 "
    "focus-visible:ring-ring focus-visible:ring-offset-2 disabled:pointer-events-none disabled:opacity-50 "
    "[&_svg]:pointer-events-none [&_svg]:size-4 [&_svg]:shrink-0";

// One element shown by a root that renders `make()` each time.
struct Host {
    // Root takes no arguments, so the builder reaches it through this static. A later mount
    // replaces it, so one hosted root is live at a time. The stored closure outlasts the test that
    // set it while the locals it captured by reference do not, so call it just through a mount
    // made in the same test.
    static inline std::function<webui::Element()> make;
    static webui::Element Root() { return make(); }
};

// The builder has to be stored first, because mounting renders Root, and calling an empty
// std::function would throw std::bad_function_call. The tree is ready when this returns: the tests
// read it with no further step.
void mount(Harness& h, std::function<webui::Element()> make) {
    Host::make = std::move(make);
    h.mount(webui::component(Host::Root));
}

// The six rows use each variant once and each size at least once, not the full product of the two.
// Within a row the variant's classes come before the size's.
TEST(ButtonTest, ClassStringPerVariantAndSize) {
    struct Case {
        ButtonVariant variant;
        ButtonSize size;
        std::string classes;
    };
    const std::vector<Case> cases = {
        {ButtonVariant::Default, ButtonSize::Default,
         "bg-primary text-primary-foreground hover:bg-primary/90 h-10 px-4 py-2"},
        {ButtonVariant::Destructive, ButtonSize::Sm,
         "bg-destructive text-destructive-foreground hover:bg-destructive/90 h-9 rounded-md px-3"},
        {ButtonVariant::Outline, ButtonSize::Lg,
         "border border-input bg-background hover:bg-accent hover:text-accent-foreground h-11 rounded-md "
         "px-8"},
        {ButtonVariant::Secondary, ButtonSize::Icon,
         "bg-secondary text-secondary-foreground hover:bg-secondary/80 h-10 w-10"},
        {ButtonVariant::Ghost, ButtonSize::Default,
         "hover:bg-accent hover:text-accent-foreground h-10 px-4 py-2"},
        {ButtonVariant::Link, ButtonSize::Sm,
         "text-primary underline-offset-4 hover:underline h-9 rounded-md px-3"},
    };
    for (const auto& c : cases) {
        // With no class from the caller the string still ends in the separating space. The
        // comparison is exact, so trimming that space in the component would fail here.
        EXPECT_EQ(button_classes(c.variant, c.size, std::nullopt), base + " " + c.classes + " ");
        // A caller's class goes last and is passed on as given, inner space included.
        EXPECT_EQ(button_classes(c.variant, c.size, std::string("x y")), base + " " + c.classes + " x y");
    }
}

TEST(ButtonTest, RendersButtonWithClickAndDisabled) {
    Harness h;
    int clicks = 0;
    mount(h, [&] {
        return webui::fragment({
            button({.variant = ButtonVariant::Outline,
                    .class_ = "border-violet-500 text-violet-200 hover:bg-violet-700",
                    .children = webui::text("Go"),
                    .onclick = [&] { ++clicks; }}),
            button({.children = webui::text("Off"), .onclick = [&] { ++clicks; }, .disabled = false}),
            button({.children = webui::text("Dis"), .onclick = [] {}, .disabled = true}),
        });
    });
    // Caller classes are appended to the variant's and not merged with them: both bg-background
    // and the caller's border and hover classes stay in the string, in that order.
    auto go = h.get(by_text("Go"));
    EXPECT_EQ(go.tag, "button");
    EXPECT_EQ(
        go.attribute("class"),
        base +
            " border border-input bg-background hover:bg-accent hover:text-accent-foreground h-10 px-4 py-2 "
            "border-violet-500 text-violet-200 hover:bg-violet-700");
    // HTML treats a button without a type as a submit button when it stands in a form. The
    // component leaves that choice open, whereas the switch writes type="button" itself.
    EXPECT_FALSE(go.has_attribute("type"));
    EXPECT_FALSE(go.has_attribute("disabled"));
    EXPECT_TRUE(h.click(by_text("Go")));
    EXPECT_EQ(clicks, 1);
    // In HTML the mere presence of disabled turns a button off, whatever its value, so false has
    // to mean no attribute at all.
    EXPECT_FALSE(h.get(by_text("Off")).has_attribute("disabled"));
    EXPECT_TRUE(h.get(by_text("Dis")).has_attribute("disabled"));
}

TEST(ButtonTest, AsChildIsASpanWithoutDisabledThatStillClicks) {
    Harness h;
    int clicks = 0;
    mount(h, [&] {
        // disabled is set here on purpose: the span form has to leave the attribute out and still
        // deliver the click, which is why the count ends at 1.
        return button({.as_child = true,
                       .children = webui::text("Span"),
                       .onclick = [&] { ++clicks; },
                       .disabled = true});
    });
    auto span = h.get(by_text("Span"));
    EXPECT_EQ(span.tag, "span");
    EXPECT_FALSE(span.has_attribute("disabled"));
    EXPECT_TRUE(h.click(by_text("Span")));
    EXPECT_EQ(clicks, 1);
}

TEST(CardTest, SixPrefixesThenTheCallersClass) {
    Harness h;
    mount(h, [] {
        return webui::fragment({
            card(std::nullopt, webui::text("card")),
            card_header(std::nullopt, webui::text("header")),
            card_title(std::nullopt, webui::text("title")),
            card_description("text-violet-200", webui::text("description")),
            card_content(std::nullopt, webui::text("content")),
            card_footer("x", webui::text("footer")),
        });
    });
    // Each value is a fixed prefix ending in a space, followed by the caller's class if there is
    // one. The footer's "flex items-center p-6 pt-0 " plus "x" gives the last row; the rows
    // without a class keep the trailing space.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"card", "rounded-lg border bg-card text-card-foreground shadow-sm "},
        {"header", "flex flex-col space-y-1.5 p-6 "},
        {"title", "text-2xl font-semibold leading-none tracking-tight "},
        {"description", "text-sm text-muted-foreground text-violet-200"},
        {"content", "p-6 pt-0 "},
        {"footer", "flex items-center p-6 pt-0 x"},
    };
    // The six texts differ, so each lookup finds the div of its own part, and the text is printed
    // on failure to tell which part broke.
    for (const auto& [text, classes] : expected) {
        auto node = h.get(by_text(text));
        EXPECT_EQ(node.tag, "div") << text;
        EXPECT_EQ(node.attribute("class"), classes) << text;
    }
}

TEST(CollapsibleTest, TogglesAndKeepsItsStateAgainstANewDefault) {
    Harness h;
    // The builder reads this signal while rendering, so set() leads to a new render with the new
    // default.
    webui::Signal<bool> default_open(false);
    mount(h, [&] {
        return collapsible(
            {.title = "Setup", .default_open = default_open(), .children = webui::text("body")});
    });
    // The tests read the panel's state from these two class strings, since the body is in the
    // document in both states and its text says nothing about being open.
    const std::string closed = "transition-all duration-200 opacity-0 max-h-0 overflow-hidden";
    const std::string opened = "transition-all duration-200 opacity-100 max-h-[1000px]";
    const std::string row =
        "cursor-pointer select-none text-violet-200 text-lg flex items-center justify-between";
    // Returns the text held by the icon's first child, or an empty string for an icon without
    // children. The values are just compared with each other, so the test need not know the
    // drawing. If both icons came back empty, the inequality check after opening would fail.
    auto chevron = [&] {
        const auto svg = h.get(by_tag("svg"));
        return svg.children.empty() ? std::string() : svg.children[0].text;
    };
    // Taken before any click, as the reference for both later chevron checks.
    const auto closed_chevron = chevron();
    EXPECT_TRUE(h.find(by_attr("class", closed)));
    EXPECT_EQ(h.get(by_tag("svg")).attribute("class"), "h-5 w-5 text-violet-300");
    // The body stays in the document while closed.
    EXPECT_TRUE(h.find(by_text("body")));
    EXPECT_EQ(h.get(by_tag("hr")).attribute("class"), "border-violet-500 py-2");

    // A new default does not touch a panel already shown.
    default_open.set(true);
    // Runs the render that the new default asked for. Without it the check below would hold even
    // for a panel that does follow its default.
    h.run_pending();
    EXPECT_TRUE(h.find(by_attr("class", closed)));

    // The click also brings the tree up to date, so no run_pending is needed before looking for
    // the opened class.
    EXPECT_TRUE(h.click(by_attr("class", row)));
    EXPECT_TRUE(h.find(by_attr("class", opened)));
    EXPECT_NE(chevron(), closed_chevron);  // chevron-up now
    // The second toggle goes through the title's text instead of the row, so a click inside the
    // row has to work as well as one on it.
    EXPECT_TRUE(h.click(by_text("Setup")));
    EXPECT_TRUE(h.find(by_attr("class", closed)));
    EXPECT_EQ(chevron(), closed_chevron);
}

TEST(SelectTest, OpensClosesAndReportsTheChosenText) {
    Harness h;
    std::vector<std::string> changes;
    mount(h, [&] {
        // The handler records the choice and changes nothing, so the value passed in stays "60"
        // throughout the test.
        return select({.value = "60",
                       .on_change = [&](std::string v) { changes.push_back(v); },
                       .options = {"30", "60", "120"}});
    });
    // The part up to text-left is fixed; the colours after it are the default that trigger_class
    // replaces in the next test.
    const std::string trigger =
        "cursor-pointer px-3 py-2 rounded border text-left bg-violet-700/50 border-violet-500 "
        "text-violet-100";
    EXPECT_EQ(h.get(by_attr("class", trigger)).text_content(), "60");
    EXPECT_EQ(h.get(by_attr("class", trigger)).tag, "div");
    // "120" is the probe for an open list, because "60" is also the trigger's own text and would
    // be found while closed.
    EXPECT_FALSE(h.find(by_text("120")).has_value());

    // Two trigger clicks leave it closed and report nothing.
    h.click(by_attr("class", trigger));
    EXPECT_TRUE(h.find(by_text("120")).has_value());
    h.click(by_attr("class", trigger));
    EXPECT_FALSE(h.find(by_text("120")).has_value());
    EXPECT_TRUE(changes.empty());

    h.click(by_attr("class", trigger));
    // The wrapper and the list inside it have the same classes in a different order: "mt-1 w-full
    // z-10" here against "z-10 mt-1 w-full" below. The order is what lets the test tell the two
    // elements apart.
    const std::string wrapper =
        "absolute mt-1 w-full z-10 rounded shadow-lg bg-violet-900 border border-violet-700 text-violet-100";
    const std::string content =
        "absolute z-10 mt-1 w-full rounded shadow-lg bg-violet-900 border border-violet-700 text-violet-100";
    EXPECT_TRUE(h.find(by_attr("class", wrapper)).has_value());
    EXPECT_TRUE(h.find(by_attr("class", content)).has_value());
    auto item = h.get(by_text("120"));
    // The hover class further serves to pick the option "60" below, as the trigger is a div with
    // the same text.
    EXPECT_EQ(item.attribute("class"), "cursor-pointer px-3 py-2 hover:bg-violet-700/30");
    // The option equal to the current value still closes and reports.
    h.click({.tag = "div", .text = "60", .class_ = "hover:bg-violet-700/30"});
    EXPECT_EQ(changes, std::vector<std::string>{"60"});
    EXPECT_FALSE(h.find(by_text("120")).has_value());
    // Choosing closed the list, so it has to be opened again before "120" can be clicked.
    h.click(by_attr("class", trigger));
    h.click(by_text("120"));
    EXPECT_EQ(changes, (std::vector<std::string>{"60", "120"}));
}

TEST(SelectTest, OwnClassesAndAnEmptyList) {
    Harness h;
    mount(h, [] {
        return select({.class_ = "outer",
                       .trigger_class = "trig",
                       .content_class = "list",
                       .value = "v",
                       .on_change = [](std::string) {},
                       .options = {}});
    });
    // trigger_class takes the place of the default colours and leaves the fixed part alone: "...
    // text-left" is followed by "trig" and not by bg-violet-700/50.
    EXPECT_EQ(h.get(by_text("v")).attribute("class"),
              "cursor-pointer px-3 py-2 rounded border text-left trig");
    EXPECT_TRUE(h.find(by_attr("class", "outer")).has_value());
    h.click(by_text("v"));
    // content_class reaches the wrapper only. The inner list, looked up next, keeps its default
    // colours.
    EXPECT_TRUE(h.find(by_attr("class", "absolute mt-1 w-full z-10 rounded shadow-lg list")).has_value());
    auto inner = h.get(by_attr("class",
                               "absolute z-10 mt-1 w-full rounded shadow-lg bg-violet-900 border "
                               "border-violet-700 text-violet-100"));
    // With no options the open list is still rendered, just without text.
    EXPECT_TRUE(inner.text_content().empty());
}

TEST(InputTest, AttributesAndTheCallersValueOnEveryRender) {
    Harness h;
    webui::Signal<std::string> value("1920");
    std::vector<std::string> typed;
    bool listen = true;
    mount(h, [&] {
        // With listen false this handler stays empty, and an empty handler is a valid argument to
        // input().
        webui::EventHandler on;
        if (listen) on = [&](const webui::Event& e) { typed.push_back(e.value); };
        return webui::el("div").child(
            input({.value = value(), .placeholder = "e.g., 1920", .input_type = "number", .oninput = on}));
    });
    auto field = h.get(by_tag("input"));
    EXPECT_EQ(field.attribute("class"), std::string(input_base_classes) + " ");
    EXPECT_EQ(field.attribute("value"), "1920");
    EXPECT_EQ(field.attribute("placeholder"), "e.g., 1920");
    EXPECT_EQ(field.attribute("type"), "number");
    // Names are collected in the order the element holds them, so the test fixes the order as well
    // as the set of attributes.
    std::vector<std::string> order;
    for (const auto& a : field.attributes) order.push_back(a.name);
    EXPECT_EQ(order, (std::vector<std::string>{"class", "value", "placeholder", "type"}));

    // The handler records "12" without writing it to the signal, so the caller's value is still
    // "1920" afterwards.
    h.input(by_tag("input"), "12");
    EXPECT_EQ(typed, std::vector<std::string>{"12"});
    // Without a handler the event is dropped and the next render writes the value back.
    listen = false;
    // listen is a plain bool, so changing it renders nothing. Setting the signal, even to the
    // value it already has, brings the render in which the handler is empty. Without that render
    // the old handler would also record "99" and typed would have two entries.
    value.set("1920");
    h.run_pending();
    // The field still listens (the event reaches it) and drops what it hears.
    EXPECT_TRUE(h.input(by_tag("input"), "99"));
    EXPECT_EQ(typed.size(), 1u);
    EXPECT_EQ(h.get(by_tag("input")).attribute("value"), "1920");
}

TEST(LabelTest, ForOnlyWhenGiven) {
    Harness h;
    mount(h, [] {
        return webui::fragment({label({.class_ = "text-violet-200", .children = webui::text("Fps")}),
                                label({.html_for = "w", .children = webui::text("Width")})});
    });
    auto fps = h.get(by_text("Fps"));
    EXPECT_EQ(fps.tag, "label");
    EXPECT_EQ(fps.attribute("class"),
              "text-sm font-medium leading-none peer-disabled:cursor-not-allowed peer-disabled:opacity-70 "
              "text-violet-200");
    // In HTML, for names the id of the control a label belongs to. A label without html_for has to
    // omit it instead of writing it empty.
    EXPECT_FALSE(fps.has_attribute("for"));
    auto width = h.get(by_text("Width"));
    EXPECT_EQ(width.attribute("for"), "w");
    // Without a class of its own the label carries the bare prefix, with nothing appended.
    EXPECT_EQ(width.attribute("class"), std::string(label_prefix));
}

TEST(SwitchTest, ClassesFollowCheckedAndClicksAreOnlyReported) {
    Harness h;
    int toggles = 0;
    webui::Signal<bool> checked(true);
    mount(h, [&] {
        // The position comes from the caller's signal alone; the handler just counts, so a click
        // by itself cannot move the switch.
        return switch_({.checked = checked(), .on_toggle = [&] { ++toggles; }, .class_ = "space-y-2"});
    });
    auto sw = h.get(by_attr("role", "switch"));
    EXPECT_EQ(sw.tag, "button");
    EXPECT_EQ(sw.attribute("type"), "button");
    EXPECT_EQ(sw.attribute("aria-checked"), "true");
    // The colour that marks the state stands between the prefix and the caller's class:
    // bg-violet-500 when on, bg-gray-700 when off.
    EXPECT_EQ(sw.attribute("class"), std::string(switch_prefix) + "bg-violet-500 space-y-2");
    // The thumb is the first child and moves with the state: translate-x-5 when on, translate-x-0
    // when off. at(0) throws if the thumb is missing, which fails the test.
    EXPECT_EQ(sw.children.at(0).attribute("class"), std::string(switch_thumb_prefix) + "translate-x-5");
    h.click(by_attr("role", "switch"));
    EXPECT_EQ(toggles, 1);
    // The caller ignored the toggle: the switch keeps its position.
    EXPECT_EQ(h.get(by_attr("role", "switch")).attribute("aria-checked"), "true");
    checked.set(false);
    h.run_pending();
    // Looked up again so that the checks read the switch as rendered after the change, not the
    // node taken before it.
    sw = h.get(by_attr("role", "switch"));
    // Unlike disabled, aria-checked is written in both states, as the text "true" or "false".
    EXPECT_EQ(sw.attribute("aria-checked"), "false");
    EXPECT_EQ(sw.attribute("class"), std::string(switch_prefix) + "bg-gray-700 space-y-2");
    EXPECT_EQ(sw.children.at(0).attribute("class"), std::string(switch_thumb_prefix) + "translate-x-0");
}

// An outline button of default size with the header's own classes added. It has to stay below
// base: objects in one source file are initialised in order, and above it this line would read a
// string not yet constructed.
const std::string header_button =
    base +
    " border border-input bg-background hover:bg-accent hover:text-accent-foreground h-10 px-4 py-2 "
    "border-violet-500 text-violet-200 hover:bg-violet-700";

TEST(AppContainerTest, FrameHeaderAndFooterWithoutActions) {
    Harness h;
    // Just the children are given, so everything else found below is what the container adds by
    // itself.
    mount(h, [] { return app_container({.children = webui::el("div", "spinner")}); });
    EXPECT_TRUE(h.find(by_attr(
        "class", "min-h-screen bg-gradient-to-br from-violet-900 via-violet-800 to-purple-900 p-4 md:p-8")));
    EXPECT_TRUE(h.find(by_attr("class", "max-w-4xl mx-auto space-y-6")));
    EXPECT_TRUE(h.find(by_attr("class",
                               "rounded-lg border bg-card text-card-foreground shadow-sm border-violet-300 "
                               "bg-white/10 backdrop-blur-md text-white shadow-xl")));
    EXPECT_TRUE(h.find(by_attr("class", "flex flex-col space-y-1.5 p-6 ")));
    auto title = h.get(by_attr("class",
                               "text-2xl font-semibold leading-none tracking-tight text-2xl md:text-3xl flex "
                               "items-center justify-between"));
    // Only the brand group: no back button (no history), no user button.
    ASSERT_EQ(title.children.size(), 1u);
    auto brand = title.children[0];
    EXPECT_EQ(brand.attribute("class"), "flex items-center gap-2");
    // These size checks are assertions because the next lines index into the children; going on
    // after a failure would read past the end.
    ASSERT_EQ(brand.children.size(), 2u);
    EXPECT_EQ(brand.children[0].tag, "svg");
    EXPECT_EQ(brand.children[0].attribute("class"), "h-8 w-8 text-violet-300");
    // text_content covers the whole group, so the icon must add no text to the brand name.
    EXPECT_EQ(brand.text_content(), "QuorVeldra");
    EXPECT_EQ(h.get(by_attr("class", "text-sm text-muted-foreground text-violet-200")).text_content(),
              "Redefine Your Workspace");
    // The trailing space belongs to the class: it is the card content's prefix with no caller
    // class after it.
    auto content = h.get(by_attr("class", "p-6 pt-0 "));
    EXPECT_TRUE(content.children.at(0).has_class("spinner"));
    auto footer = h.get(by_attr(
        "class", "flex items-center p-6 pt-0 border-t border-violet-700/50 pt-4 flex justify-between"));
    ASSERT_EQ(footer.children.size(), 1u);
    EXPECT_EQ(footer.children[0].tag, "p");
    EXPECT_EQ(footer.children[0].attribute("class"), "text-violet-300 text-sm");
    // The name and the version have to form one text node, not two joined pieces.
    ASSERT_EQ(footer.children[0].children.size(), 1u);
    EXPECT_EQ(footer.children[0].text_content(), "Quor Veldra v0.0.2");
    EXPECT_FALSE(h.find(by_tag("button")));
}

TEST(AppContainerTest, UserButtonPushesAndBackReturns) {
    Harness h({.initial_route = "/home"});
    mount(h, [] {
        return app_container({.children = webui::text("page"),
                              .footer_action = webui::el("div", "footer-action"),
                              .show_user_button = true});
    });
    EXPECT_TRUE(h.find(by_class("footer-action")));
    auto user = h.get(by_tag("button"));
    EXPECT_EQ(user.attribute("class"), header_button);
    // This selector takes the first button. Here that is the user button, the only one so far;
    // after the push the same selector hits the back button, which comes before it.
    h.click(by_tag("button"));
    EXPECT_EQ(h.route(), "/user");
    EXPECT_EQ(h.router().history(), (std::vector<std::string>{"/home", "/user"}));
    // Now a back button leads the brand group; the user button is still at the right.
    auto buttons = h.find_all(by_tag("button"));
    ASSERT_EQ(buttons.size(), 2u);
    h.click(by_tag("button"));
    EXPECT_EQ(h.route(), "/home");
    // Back at the first route there is nothing left to return to, so the back button is gone and
    // the user button remains.
    EXPECT_EQ(h.find_all(by_tag("button")).size(), 1u);
}

TEST(AppContainerTest, HeaderActionTakesThePlaceOfTheUserButton) {
    Harness h;
    mount(h, [] {
        // show_user_button is true on purpose: the action has to win over it. The action is a div
        // and the history has no earlier route, so no button may be left at all.
        return app_container({.children = webui::text("page"),
                              .header_action = webui::el("div", "my-action"),
                              .show_user_button = true});
    });
    EXPECT_TRUE(h.find(by_class("my-action")));
    EXPECT_FALSE(h.find(by_tag("button")));
}

}  // namespace
}  // namespace quor_veldra
