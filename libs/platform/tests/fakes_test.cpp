// The fakes behave like the backends where callers can tell: refusals, errors and ordering.
#include <gtest/gtest.h>

#include "platform/display_info.hpp"
#include "platform/event_tap.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/input_simulator.hpp"
#include "platform/opener.hpp"
#include "platform/permissions.hpp"
#include "platform/screen_capture.hpp"
#include "platform/virtual_displays.hpp"

namespace quor::platform {
namespace {

// Sets only the identifier and the rectangle; the remaining fields keep the defaults of
// DisplayInfo.
DisplayInfo display(std::uint32_t id, std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
    DisplayInfo d;
    d.id = id;
    d.x = x;
    d.y = y;
    d.width = w;
    d.height = h;
    return d;
}

TEST(DisplaysContaining, SharedEdgesAndLimit) {
    FakeDisplayInformation info;
    // Displays 1 and 2 meet at x = 1920, and display 3 overlaps the top left of display 1, so (10,
    // 10) lies on two displays at once.
    info.list = {display(1, 0, 0, 1920, 1080), display(2, 1920, 0, 1920, 1080), display(3, 0, 0, 800, 600)};
    // Keeps the order of the result, so the comparisons below check list order as well as
    // membership. It takes the value unconditionally, which is why the failure case at the end
    // queries the fake directly.
    auto ids = [&](double x, double y, std::size_t n) {
        std::vector<std::uint32_t> out;
        const auto found = info.displays_containing(x, y, n);
        for (const auto& d : found.value()) out.push_back(d.id);
        return out;
    };
    EXPECT_EQ(ids(1920, 10, 16),
              (std::vector<std::uint32_t>{2}));  // the shared edge belongs to the right one
    // Half a pixel before the edge is still display 1; rounding the point to 1920 first would give
    // display 2.
    EXPECT_EQ(ids(1919.5, 10, 16), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(ids(10, 10, 16), (std::vector<std::uint32_t>{1, 3}));
    // With room for one result the earlier display in the list wins, not the smaller one.
    EXPECT_EQ(ids(10, 10, 1), (std::vector<std::uint32_t>{1}));
    // The right end is exclusive: display 2 covers 1920 up to but not including 1920 + 1920 =
    // 3840.
    EXPECT_TRUE(ids(3840, 0, 16).empty());
    EXPECT_TRUE(ids(-1, 0, 16).empty());
    // A set failure wins over the list, which still holds displays under this point.
    info.failure = "gone";
    EXPECT_FALSE(info.displays_containing(10, 10, 16).has_value());
}

TEST(FakeScreenCapture, CapturesKnownDisplaysAtTheRuleSize) {
    FakeScreenCapture capture;
    capture.list = {CaptureTarget{CaptureTargetKind::Display, 7, "DUMMY0", 0, 0, 1920, 1080, 1.0},
                    CaptureTarget{CaptureTargetKind::Window, 8, "a window", 0, 0, 100, 100, 1.0}};
    // The source is 1920 wide and the 720p width is 1280, so the height becomes 1080 * 1280 / 1920
    // = 720.
    auto capturer =
        capture.make_capturer(capture.list[0], CaptureOptions{60, CaptureResolution::R720p, true});
    ASSERT_TRUE(capturer.has_value());
    EXPECT_EQ((*capturer)->output_size(), (FrameSize{1280, 720}));
    EXPECT_FALSE((*capturer)->next_frame().has_value());  // not started
    ASSERT_TRUE((*capturer)->start().has_value());
    auto a = (*capturer)->next_frame();
    auto b = (*capturer)->next_frame();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(a->data.size(), 1280u * 720 * 3);
    // Consecutive frames differ in their first byte, so a caller can tell a new frame from a
    // repeated one.
    EXPECT_NE(a->data[0], b->data[0]);
    capture.set_frame_failure("display gone");
    // Setting the failure does not count as a failed frame. The wait succeeds only once a
    // next_frame call has returned the error, and then even with no time to wait.
    EXPECT_FALSE(capture.wait_for_failed_frames(std::chrono::milliseconds(1)));
    EXPECT_EQ((*capturer)->next_frame().error().message, "display gone");
    EXPECT_TRUE(capture.wait_for_failed_frames(std::chrono::milliseconds(0)));
    capture.set_frame_failure(std::nullopt);
    // The same capturer recovers without another start once the failure is cleared.
    EXPECT_TRUE((*capturer)->next_frame().has_value());
    // A window is refused although it is in the list; below, a display is refused because its
    // identifier is not in the list.
    EXPECT_FALSE(capture.make_capturer(capture.list[1], {}).has_value());
    CaptureTarget unknown = capture.list[0];
    unknown.id = 99;
    EXPECT_FALSE(capture.make_capturer(unknown, {}).has_value());
}

TEST(FakeInputSimulator, RecordsOrFails) {
    FakeInputSimulator sim;
    EXPECT_TRUE(sim.move_pointer(960.0, 540.0).has_value());
    sim.fail = true;
    auto r = sim.move_pointer(1, 2);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(debug_text(r.error()), "SimulateError");
    // The failed move to (1, 2) leaves no record.
    EXPECT_EQ(sim.moves, (std::vector<std::pair<double, double>>{{960.0, 540.0}}));
}

TEST(FakeEventTap, DeliversOnlyWhileRunning) {
    FakeEventTap tap;
    std::vector<OtherButtonEvent> seen;
    // Nothing is listening yet, so this press is dropped rather than kept for a later start.
    tap.deliver({ButtonAction::Press, 2});
    ASSERT_TRUE(tap.start([&](OtherButtonEvent e) { seen.push_back(e); }).has_value());
    // The refused second start must leave the first callback in place: the release delivered next
    // still has to reach it.
    EXPECT_FALSE(tap.start([](OtherButtonEvent) {}).has_value());
    tap.deliver({ButtonAction::Release, 2});
    tap.stop();
    tap.deliver({ButtonAction::Press, 2});
    EXPECT_EQ(seen, (std::vector<OtherButtonEvent>{{ButtonAction::Release, 2}}));
    FakeEventTap broken;
    broken.failure = "no permission";
    EXPECT_FALSE(broken.start([](OtherButtonEvent) {}).has_value());
}

TEST(FakeGlobalShortcuts, TakenCombinationsAndUnregister) {
    FakeGlobalShortcuts shortcuts;
    std::vector<ShortcutState> seen;
    ASSERT_TRUE(
        shortcuts.register_shortcut(control_e, [&](ShortcutState s) { seen.push_back(s); }).has_value());
    // A refused registration does not replace the first callback, which receives both states
    // triggered below.
    EXPECT_FALSE(shortcuts.register_shortcut(control_e, [](ShortcutState) {}).has_value());
    EXPECT_TRUE(shortcuts.trigger(control_e, ShortcutState::Pressed));
    EXPECT_TRUE(shortcuts.trigger(control_e, ShortcutState::Released));
    shortcuts.unregister_shortcut(control_e);
    // The result of trigger tells whether the combination is registered at that moment.
    EXPECT_FALSE(shortcuts.trigger(control_e, ShortcutState::Pressed));
    EXPECT_EQ(seen, (std::vector<ShortcutState>{ShortcutState::Pressed, ShortcutState::Released}));
    // A combination listed as taken is refused even though this object no longer holds a
    // registration for it.
    shortcuts.taken = {control_e};
    EXPECT_FALSE(shortcuts.register_shortcut(control_e, [](ShortcutState) {}).has_value());
}

TEST(FakeVirtualDisplays, IdentifiersAndRemoval) {
    FakeVirtualDisplays displays;
    const VirtualDisplaySpec spec{1920, 1080, 110, false, 60, "Desk"};
    const auto a = displays.create(spec);
    const auto b = displays.create(spec);
    ASSERT_TRUE(a && b);
    EXPECT_NE(*a, *b);
    displays.remove(*a);
    // Removing twice and removing an unknown identifier do nothing. Entries are marked rather than
    // erased, so the indexes below still follow the order of creation.
    displays.remove(*a);
    displays.remove(12345);
    EXPECT_TRUE(displays.entries[0].removed);
    EXPECT_FALSE(displays.entries[1].removed);
    displays.refuse = true;
    EXPECT_EQ(displays.create(spec), std::nullopt);
}

TEST(FakePermissions, RequestsGrantWhenTold) {
    FakePermissions p;
    EXPECT_FALSE(p.screen_recording_granted());
    EXPECT_FALSE(p.request_accessibility(true));
    p.grant_accessibility_on_request = true;
    EXPECT_TRUE(p.request_accessibility(true));
    EXPECT_TRUE(p.accessibility_granted());
    // The refused request counts as a prompt too.
    EXPECT_EQ(p.accessibility_prompts, 2);
    GrantedPermissions x11;
    EXPECT_TRUE(x11.screen_recording_granted() && x11.accessibility_granted());
}

TEST(FakeOpener, RefusesLikeTheRealOne) {
    FakeOpener opener;
    EXPECT_TRUE(opener.open_web_address("https://example.com").has_value());
    EXPECT_FALSE(opener.open_web_address("file:///etc/passwd").has_value());
    EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.com"}));
}

}  // namespace
}  // namespace quor::platform
