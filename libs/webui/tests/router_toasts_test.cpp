// Router text forms and history, the page of the current path, and toasts: at most six, each
// hidden after its time.
#include <gtest/gtest.h>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

using namespace std::chrono_literals;
using webui::el;
using webui::Element;
using webui::testing::by_tag;
using webui::testing::by_text;

// Checks the router from its text functions up to whole pages, and the toasts on a clock the test
// moves itself. A path is split into segments, resolve() picks a component or nothing, and
// router_view shows that page or the not-found text. Pushes made by the test need run_pending()
// before the page is read, while clicks are checked directly. The hide times are reached with
// advance(), so no test waits in real time.
TEST(RouteText, PercentEncodingKeepsUnreservedAsciiAndRoundTripsAnyText) {
    EXPECT_EQ(webui::percent_encode(R"({"version":"0.0.3","url":"https://x/y z"})"),
              "%7B%22version%22%3A%220.0.3%22%2C%22url%22%3A%22https%3A%2F%2Fx%2Fy%20z%22%7D");
    EXPECT_EQ(webui::percent_encode("AZaz09-._~"), "AZaz09-._~");
    // Encoding works on bytes, not characters: é is two bytes in UTF-8 and becomes two escapes.
    EXPECT_EQ(webui::percent_encode("é"), "%C3%A9");

    std::string every_byte;
    // Includes the zero byte and sequences that are not valid UTF-8, so the round trip may not
    // depend on the text being well formed.
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
    for (const std::string& text : {every_byte, std::string(R"({"a":"%41/#?"})"), std::string()}) {
        auto encoded = webui::percent_encode(text);
        EXPECT_EQ(
            encoded.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%"),
            std::string::npos);
        EXPECT_EQ(webui::percent_decode(encoded), text);
    }
    // An escape needs two hex digits: these have none, one, a bad first one, and two bad ones
    // after valid text.
    for (const char* bad : {"%", "%4", "%G1", "ab%zz"}) EXPECT_FALSE(webui::percent_decode(bad)) << bad;
    // Lower-case digits are read too, although encoding writes upper case.
    EXPECT_EQ(webui::percent_decode("%7b"), "{");
}

TEST(RouteText, QueryAndFragmentAreSetAsideBeforeMatching) {
    EXPECT_EQ(webui::route_path_only("/home?tab=1#top"), "/home");
    // A question mark after the # belongs to the fragment and does not start a query.
    EXPECT_EQ(webui::route_path_only("/update/x#frag?not"), "/update/x");
    EXPECT_EQ(webui::route_path_only("/user"), "/user");
    // Segments come back still encoded, so decoding is left to the caller, as resolve() does.
    EXPECT_EQ(webui::path_segments("/update/%7B%7D"), (std::vector<std::string_view>{"update", "%7B%7D"}));
    EXPECT_TRUE(webui::path_segments("/").empty());
}

namespace {
std::vector<std::string> page_log;

Element Counting(const std::string& name) {
    // The hooks belong to whichever component calls this helper. The reference points at the value
    // kept in the instance, so n counts the renders of that instance and starts again at 1 after a
    // new mount.
    auto& n = webui::use_hook([] { return 0; });
    ++n;
    webui::use_drop([name] { page_log.push_back("left " + name); });
    return el("h1").child(name + " " + std::to_string(n));
}
Element Home(const webui::NoProps&) {
    return Counting("home");
}
Element User(const webui::NoProps&) {
    return Counting("user");
}
struct UpdateProps {
    std::string release;
    friend bool operator==(const UpdateProps&, const UpdateProps&) = default;
};
Element Update(const UpdateProps& p) {
    return el("h1").child("update " + p.release);
}

// Returning nothing is what makes router_view show the not-found page.
std::optional<Element> resolve(std::string_view path) {
    if (path == "/") return webui::component(Home, webui::NoProps{});
    if (path == "/user") return webui::component(User, webui::NoProps{});
    auto segments = webui::path_segments(path);
    // Exactly two segments are needed, so "/update" and "/update/a/b" both fall through to the
    // end.
    if (segments.size() == 2 && segments[0] == "update") {
        auto decoded = webui::percent_decode(segments[1]);
        // Text that does not decode, such as "%zz", leaves this branch without a page and ends as
        // not found.
        if (decoded) return webui::component(Update, UpdateProps{*decoded});
    }
    return std::nullopt;
}

Element App() {
    auto router = webui::use_router();
    // The button exists only while there is an entry to go back to, so its presence in the
    // document mirrors can_go_back().
    return el("main").children({router.can_go_back()
                                    ? el("button").on_click([router] { router.go_back(); }).child("back")
                                    : Element(),
                                webui::router_view(resolve)});
}
}  // namespace

TEST(Router, HistoryWithPushReplaceBackAndANotFoundPage) {
    page_log.clear();
    webui::testing::Harness h;
    h.mount(webui::component(App));
    EXPECT_EQ(h.route(), "/");
    EXPECT_EQ(h.get(by_tag("h1")).text_content(), "home 1");
    EXPECT_FALSE(h.find(by_text("back")));

    h.router().push("/user");
    h.run_pending();
    EXPECT_EQ(h.get(by_tag("h1")).text_content(), "user 1");
    // The drop of the old page has run by the time the new one is shown.
    EXPECT_EQ(page_log, std::vector<std::string>{"left home"});
    EXPECT_TRUE(h.click(by_text("back")));
    EXPECT_EQ(h.route(), "/");
    EXPECT_EQ(h.get(by_tag("h1")).text_content(), "home 1");  // mounted anew

    h.router().replace("/update/" + webui::percent_encode(R"({"v":"1"})"));
    h.run_pending();
    EXPECT_EQ(h.get(by_tag("h1")).text_content(), R"(update {"v":"1"})");
    // Replace overwrites the current entry instead of adding one, so the history still holds one
    // path and there is nothing to go back to.
    EXPECT_FALSE(h.router().can_go_back());
    EXPECT_EQ(h.router().history().size(), 1U);

    h.router().push("/nowhere?x=1");
    h.run_pending();
    EXPECT_TRUE(h.find(by_text("Page not found")));
    h.router().push("/update/%zz");  // a parameter that does not decode is a routing error too
    h.run_pending();
    EXPECT_TRUE(h.find(by_text("Page not found")));
}

namespace {
Element ToastApp() {
    auto toasts = webui::use_toast_manager();
    return el("div").children(
        {webui::toast_frame(toasts),
         el("button")
             .on_click([toasts] { webui::show_toast(toasts, webui::ToastInfo::error("Boom")); })
             .child("fail"),
         el("button")
             .on_click([toasts] { webui::show_toast(toasts, webui::ToastInfo::success("Done", "Stays")); })
             .child("ok")});
}
}  // namespace

TEST(Toasts, AtMostSixTheOldestGoesFirstErrorsHideAfterTwoSeconds) {
    webui::testing::Harness h;
    h.mount(webui::component(ToastApp));
    h.click(by_text("ok"));
    // The pause makes the success toast older than the errors that follow.
    h.advance(500ms);
    // Six errors and the success toast make seven, one over the limit, so the oldest is dropped
    // and an error stands at the front.
    for (int i = 0; i < 6; ++i) h.click(by_text("fail"));
    auto shown = h.toasts();
    ASSERT_EQ(shown.size(), 6U);
    EXPECT_EQ(shown.front().info.heading, "Error");  // the success toast was the oldest
    EXPECT_EQ(h.find_all(webui::testing::by_class("qv-toast")).size(), 6U);
    auto first = h.get(webui::testing::by_class("qv-toast-error"));
    EXPECT_TRUE(first.text_content().find("Boom") != std::string::npos);
    EXPECT_TRUE(h.find(webui::testing::by_class("qv-toasts-bottom-left")));

    // All six errors were shown at the same clock time, so they pass 2000 ms together: none is
    // gone at 1999, all are one millisecond later.
    h.advance(1999ms);
    EXPECT_EQ(h.toasts().size(), 6U);
    h.advance(1ms);
    EXPECT_TRUE(h.toasts().empty());
    EXPECT_FALSE(h.find(webui::testing::by_class("qv-toast")));

    h.click(by_text("ok"));
    h.advance(60s);
    ASSERT_EQ(h.toasts().size(), 1U);  // success toasts stay until closed
    EXPECT_TRUE(h.click(webui::testing::by_class("qv-toast-close")));
    EXPECT_TRUE(h.toasts().empty());
}

TEST(Router, EachRuntimeRendersWithItsOwnRouterWhenSeveralLive) {
    // The two start on different paths, so the headings tell whose router each App was given.
    webui::testing::Harness first({.initial_route = "/user"});
    webui::testing::Harness second;  // made last, yet not the one the first renders with
    first.mount(webui::component(App));
    second.mount(webui::component(App));
    EXPECT_EQ(first.get(by_tag("h1")).text_content(), "user 1");
    EXPECT_EQ(second.get(by_tag("h1")).text_content(), "home 1");
    first.router().push("/");
    first.run_pending();
    EXPECT_EQ(first.get(by_tag("h1")).text_content(), "home 1");
    EXPECT_EQ(second.route(), "/");
}
