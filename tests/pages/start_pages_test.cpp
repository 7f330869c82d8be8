// The start page, the permissions and instructions page and the update page.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "control_app/fake_update_service.hpp"
#include "page_world.hpp"

namespace quor_veldra {
namespace {

using test::FakeUpdateService;
using test::PageWorld;
using webui::testing::by_attr;
using webui::testing::by_class;
using webui::testing::by_tag;
using webui::testing::by_text;

// Shared by the fake service's answer and the expected routes, so a field lost on the way from
// JSON to the page's address makes the comparison fail.
const AppUpdate newer_release{"1.2.0", "https://quorveldra.example/dl", "abc", "Fixes", "2026-12-01", "10MB"};

// The app's own update check on the pages, asking a local service that offers `newer_release`;
// dialogs are counted, not shown.
struct RealUpdateCheck {
    // Replaces the check that PageWorld provides, so it has to be built before `mount`, when the
    // start page may already ask. The service member is up by the time this body runs, so its
    // address can be copied into the settings. The dialog callback keeps `this`, so the object
    // must stay where it is while a check can still run.
    explicit RealUpdateCheck(PageWorld& w) {
        w.platform.check_update = page_update_check(
            w.opener,
            [url = service.base_url()] {
                return UpdateSettings{url, "k"};
            },
            [this](const QString&, const QString&) {
                // Returning false answers the dialog at once, so no test blocks on a window; the
                // count is what the tests look at.
                ++dialogs;
                return false;
            });
    }
    // QCoreApplication keeps references to `argc` and `argv`, so they are static like the
    // application itself. It is made on the first call and later calls reuse it, as a process may
    // hold only one. The result exists just so that a member initializer can make the call.
    static bool qt_app() {
        static int argc = 1;
        static char name[] = "pages_start_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        return true;
    }
    bool app = qt_app();  // before the service's sockets
    // The release is nested under the platform's key, so the check has to pick its own platform
    // out of the answer before it sees a version.
    FakeUpdateService service{200, "OK", R"({"linux_x86":)" + to_string(newer_release) + "}"};
    int dialogs = 0;
};

// Lets the UI and the network run for `time`.
void run_for(PageWorld& w, std::chrono::milliseconds time) {
    // The condition turns true only when the time has passed, so `until` keeps working the UI and
    // the network meanwhile. This serves tests that show something does not happen, where there is
    // no event to wait for.
    const auto until = std::chrono::steady_clock::now() + time;
    static_cast<void>(w.until([&] { return std::chrono::steady_clock::now() > until; }));
}

// The history holds /home alone because the start page is replaced, not pushed, so going back
// cannot lead to it. The update check is still counted once, although the page leaves at once.
TEST(SplashTest, BothGrantedReplacesWithHome) {
    PageWorld w;
    w.permissions->screen_recording = true;
    w.permissions->accessibility = true;
    w.mount();
    EXPECT_EQ(w.h().route(), "/home");
    EXPECT_EQ(w.h().router().history(), std::vector<std::string>{"/home"});
    EXPECT_FALSE(w.h().router().can_go_back());
    EXPECT_EQ(w.update_checks, 1);
}

// Only the recording permission is missing, so the zero for accessibility shows that the log names
// the missing one and not both.
TEST(SplashTest, RecordingMissingGoesToUserWithOneErrorRecord) {
    PageWorld w;
    w.permissions->accessibility = true;
    w.mount();
    EXPECT_EQ(w.h().route(), "/user");
    EXPECT_EQ(w.log.count("ERROR: Recording permission not granted"), 1u);
    EXPECT_EQ(w.log.count("ERROR: Accessibility permission not granted"), 0u);
}

TEST(SplashTest, UpdateCheckOutlivesThePage) {
    PageWorld w;
    w.update_found = true;
    w.release = AppUpdate{"1.2.0", "https://quorveldra.example/dl", "abc", "Fixes", "2026-12-01", "10MB"};
    w.mount();
    ASSERT_EQ(w.h().route(), "/user");  // the decision went first and left the start page
    // The check's answer is held until this is set. By now the start page is gone, so a check tied
    // to that page's life would never deliver it.
    w.update_release.set(true);
    w.h().advance(std::chrono::milliseconds(300));
    EXPECT_TRUE(w.h().route().starts_with("/update/"));
    // A check begun by the start page reports through the dialog; the one behind the Check Update
    // button does not, as the tests of /user show with a count of 0.
    EXPECT_EQ(w.dialogs, 1);
    EXPECT_TRUE(w.h().find(by_text("Your current version is 0.0.2, please update to version 1.2.0")));
}

TEST(SplashTest, AppWideUpdateCheckShowsItsDialogOverTheNextPage) {
    PageWorld w;
    RealUpdateCheck check(w);
    // Held before `mount`, so the answer cannot arrive until the route has moved to /user.
    check.service.hold();
    w.mount();
    ASSERT_EQ(w.h().route(), "/user");
    check.service.release();
    EXPECT_TRUE(w.until([&] { return check.dialogs == 1; }));
    // The whole address is compared, not just its start, so every field of the release must have
    // come through the service's JSON unchanged.
    EXPECT_EQ(w.h().route(), route_path(Route{Route::UpdatePage{newer_release}}));
}

TEST(UserInfoTest, StepsInOrderAndThePermissionToast) {
    PageWorld w("/user");
    w.mount();
    EXPECT_TRUE(w.h().find(by_text("Grant ScreenRecording Permission")));
    // The steps come one at a time: the second button appears only after the first permission is
    // granted.
    EXPECT_FALSE(w.h().find(by_text("Grant Accessibility Permission")));
    EXPECT_TRUE(w.h().find(
        by_text("screen recording permission is required to capture display and present in virtual world")));
    EXPECT_EQ(w.h().get(by_class("animate-pulse")).children.at(0).attribute("class"),
              "h-20 w-20 text-violet-300");

    // The request itself grants the permission here, so the check right after it succeeds and no
    // toast appears.
    w.permissions->grant_screen_recording_on_request = true;
    w.h().click(by_text("Grant ScreenRecording Permission"));
    EXPECT_TRUE(w.toast_texts().empty());
    EXPECT_TRUE(w.h().find(by_text("Grant Accessibility Permission")));

    // The prompt is still open: refused for now, the step stays.
    w.h().click(by_text("Grant Accessibility Permission"));
    EXPECT_EQ(w.toast_texts(), std::vector<std::string>{"Failed to verify permission"});
    auto toast = w.h().toasts().at(0).info;
    EXPECT_EQ(toast.heading, "Error");
    EXPECT_EQ(toast.icon, webui::ToastIcon::Error);
    EXPECT_EQ(toast.position, webui::ToastPosition::BottomLeft);
    EXPECT_EQ(toast.hide_after, std::chrono::milliseconds(2000));
    EXPECT_EQ(w.permissions->accessibility_prompts, 1);
    EXPECT_TRUE(w.h().find(by_text("Grant Accessibility Permission")));
    // The toast hides after 2000 ms, so 2100 ms is just past its end.
    w.h().advance(std::chrono::milliseconds(2100));
    EXPECT_TRUE(w.toast_texts().empty());
}

TEST(UserInfoTest, BothGrantedShowsInstructionsAndContinueReplaces) {
    PageWorld w("/user");
    w.permissions->screen_recording = true;
    w.permissions->accessibility = true;
    w.mount();
    EXPECT_TRUE(w.h().find(by_text("Setup Instructions:")));
    EXPECT_TRUE(w.h().find(by_text("Control Instructions:")));
    EXPECT_TRUE(w.h().find(by_text("Press Control + E to enter Tavrik.")));
    EXPECT_TRUE(w.h().find({.tag = "span", .text = "Extended Display", .class_ = "font-mono"}));
    w.h().click(by_text("Continue"));
    EXPECT_EQ(w.h().route(), "/home");
    // Continue replaces /user just as the start page does, leaving one entry and nothing to go
    // back to.
    EXPECT_EQ(w.h().router().history(), std::vector<std::string>{"/home"});
    EXPECT_FALSE(w.h().router().can_go_back());
    EXPECT_TRUE(w.h().find(by_text("Try Without Glasses")));
}

TEST(UserInfoTest, ContactOpensTheWebSite) {
    PageWorld w("/user");
    w.mount();
    w.h().click(by_text("Contact Us"));
    EXPECT_EQ(w.opener->opened, std::vector<std::string>{"https://quorveldra.example"});
}

TEST(UserInfoTest, CheckUpdateSpinnerAndTheToastThatStays) {
    PageWorld w("/user");
    w.mount();
    w.h().click(by_text("Check Update"));
    // While the check runs, the spinner stands in the button's place, so it cannot be clicked a
    // second time by its label.
    EXPECT_FALSE(w.h().find(by_text("Check Update")));
    EXPECT_TRUE(w.h().find(by_class("spinner")));
    w.update_release.set(true);
    w.h().advance(std::chrono::milliseconds(200));
    EXPECT_TRUE(w.h().find(by_text("Check Update")));
    ASSERT_EQ(w.h().toasts().size(), 1u);
    auto toast = w.h().toasts().at(0).info;
    EXPECT_EQ(toast.heading, "No Update Available");
    EXPECT_EQ(toast.context, "You are already using latest version");
    EXPECT_EQ(toast.icon, webui::ToastIcon::Success);
    // No hiding time means the toast stays until it is dismissed; the minute that passes below
    // confirms it is still there.
    EXPECT_FALSE(toast.hide_after.has_value());
    w.h().advance(std::chrono::seconds(60));
    EXPECT_EQ(w.h().toasts().size(), 1u);
}

TEST(UserInfoTest, CheckUpdateThatCouldNotAskOrFailedSaysSoInAnErrorToast) {
    // No RealUpdateCheck is built in this test, so the Qt application has to be made by hand
    // before the service opens its sockets.
    RealUpdateCheck::qt_app();
    FakeUpdateService failing{500, "Internal Server Error", ""};
    struct Case {
        std::string name;
        UpdateSettings settings;
        std::string message;
    };
    // The first case has an empty address, so there is nowhere to ask; the second reaches a
    // service that answers 500. The messages differ, so the user can tell a missing setup from a
    // failed request.
    for (const auto& c : std::vector<Case>{
             {"no update address", UpdateSettings{}, "Update check is not set up"},
             {"a service that fails", UpdateSettings{failing.base_url(), "k"}, "Update check failed"},
         }) {
        SCOPED_TRACE(c.name);
        PageWorld w("/user");
        // The settings are read through a reference to `c`, which outlives `w`: the world is
        // rebuilt and destroyed within each pass of the loop.
        w.platform.check_update = page_update_check(
            w.opener, [&] { return c.settings; }, [](const QString&, const QString&) { return false; });
        w.mount();
        w.h().click(by_text("Check Update"));
        ASSERT_TRUE(w.until([&] { return !w.h().toasts().empty(); }));
        // The button must be back after a failure too, or the user could not try again.
        EXPECT_TRUE(w.h().find(by_text("Check Update")));
        ASSERT_EQ(w.h().toasts().size(), 1u);
        auto toast = w.h().toasts().at(0).info;
        // One of the app's error toasts, not the answer of a check that found nothing.
        EXPECT_EQ(toast.heading, "Error");
        EXPECT_EQ(toast.context, c.message);
        EXPECT_EQ(toast.icon, webui::ToastIcon::Error);
        EXPECT_EQ(toast.hide_after, std::chrono::milliseconds(2000));
        EXPECT_EQ(w.h().route(), "/user");
    }
}

TEST(UserInfoTest, CheckUpdateWithANewerVersionShowsOnlyTheUpdatePage) {
    PageWorld w("/user");
    w.update_found = true;
    w.release = AppUpdate{"1.2.0", "https://quorveldra.example/dl", "abc", "Fixes", "2026-12-01", "10MB"};
    w.mount();
    w.h().click(by_text("Check Update"));
    w.update_release.set(true);
    w.h().advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(w.h().route().starts_with("/update/"));
    // The user asked for this check, so the page opens directly, with neither a dialog nor a toast
    // on top.
    EXPECT_EQ(w.dialogs, 0);
    EXPECT_TRUE(w.h().toasts().empty());
}

TEST(UserInfoTest, LeavingThePageStopsItsUpdateCheck) {
    PageWorld w("/user");
    w.permissions->screen_recording = true;
    w.permissions->accessibility = true;
    RealUpdateCheck check(w);
    check.service.hold();
    w.mount();
    w.h().click(by_text("Check Update"));
    // Waits until the request has reached the service. Leaving earlier might end the check before
    // it was sent, and there would be nothing to cut short.
    ASSERT_TRUE(w.until([&] { return check.service.requests.size() == 1; }));
    w.h().click(by_text("Continue"));
    ASSERT_EQ(w.h().route(), "/home");
    // The request ends with the page, and a late answer changes nothing.
    EXPECT_TRUE(w.until([&] { return check.service.cut_short == 1; }));
    check.service.release();
    // Gives a late answer half a second to do harm; without this wait the checks below would pass
    // before it could arrive.
    run_for(w, std::chrono::milliseconds(500));
    EXPECT_EQ(w.h().route(), "/home");
    EXPECT_EQ(check.dialogs, 0);
    EXPECT_EQ(w.log.count("ERROR: Unhandled dialog option"), 0u);
}

// The same outcome as with the simulated check, now with the app's own check and a real request.
TEST(UserInfoTest, NewerVersionFromThePageShowsOnlyTheUpdatePage) {
    PageWorld w("/user");
    RealUpdateCheck check(w);
    w.mount();
    w.h().click(by_text("Check Update"));
    ASSERT_TRUE(w.until([&] { return w.h().route().starts_with("/update/"); }));
    run_for(w, std::chrono::milliseconds(500));
    EXPECT_EQ(w.h().route(), route_path(Route{Route::UpdatePage{newer_release}}));
    EXPECT_EQ(check.dialogs, 0);
    EXPECT_EQ(w.log.count("ERROR: Unhandled dialog option"), 0u);
    EXPECT_TRUE(w.h().toasts().empty());
}

TEST(UpdatePageTest, ParagraphsAndTheUpdateHandler) {
    const AppUpdate release{
        "1.2.0", "https://quorveldra.example/dl", "abc", "line one\nline two", "2026-12-01", "10MB"};
    PageWorld w(route_path(Route{Route::UpdatePage{release}}));
    w.mount();
    auto paragraphs = w.h().find_all(by_tag("p"));
    // Stops here if there are fewer than three paragraphs, since the lines below index them
    // directly.
    ASSERT_GE(paragraphs.size(), 3u);
    EXPECT_EQ(paragraphs[0].text_content(), "Your current version is 0.0.2, please update to version 1.2.0");
    // The release notes keep their line break inside a single paragraph; they are not split into
    // two.
    EXPECT_EQ(paragraphs[1].text_content(), "line one\nline two");
    EXPECT_EQ(paragraphs[2].attribute("class"), "text-red-400 hover:text-red-300");
    // The third paragraph is there from the start with no text, so it is found by position and not
    // by content.
    EXPECT_EQ(paragraphs[2].text_content(), "");
    w.h().click(by_text("Update"));
    w.h().click(by_text("Update"));
    // Each click opens the address again: two clicks give two entries here and two log lines
    // below.
    EXPECT_EQ(w.opener->opened, (std::vector<std::string>{release.url, release.url}));
    EXPECT_EQ(w.log.count("DEBUG: UpdateUrl https://quorveldra.example/dl"), 2u);
    w.opener->fail = true;
    w.h().click(by_text("Update"));
    bool logged = false;
    // Only the start of the line is compared, because what follows it depends on the opener's
    // error.
    for (const auto& line : w.log.lines()) logged = logged || line.starts_with("ERROR: Failed to open URL");
    EXPECT_TRUE(logged);
}

TEST(UpdatePageTest, PlainHttpDownloadIsNotOpened) {
    // Only the scheme differs from the release used elsewhere, so the refusal can come from
    // nothing else. The address is turned down before the opener is called, which is why its list
    // stays empty.
    AppUpdate release = newer_release;
    release.url = "http://quorveldra.example/dl";
    PageWorld w(route_path(Route{Route::UpdatePage{release}}));
    w.mount();
    w.h().click(by_text("Update"));
    EXPECT_TRUE(w.opener->opened.empty());
    EXPECT_EQ(w.log.count("ERROR: Failed to open URL: not an https address: http://quorveldra.example/dl"),
              1u);
}

}  // namespace
}  // namespace quor_veldra
