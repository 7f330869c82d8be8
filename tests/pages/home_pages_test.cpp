// The home page with its two views, the desktop chooser, the desktop cards and the add-desktop form.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <thread>

#include "common_brel/json.hpp"
#include "components/button.hpp"
#include "page_world.hpp"
#include "pages/home/add_virtual_monitor.hpp"
#include "pages/home/choose_monitor.hpp"
#include "pages/home/glasses_not_connected.hpp"
#include "pages/home/home.hpp"
#include "pages/home/monitor_component.hpp"

namespace quor_veldra {
namespace {

using common_brel::CliArgs;
using common_brel::ServerMessage;
using test::PageWorld;
using test::xreal_air;
using webui::testing::by_attr;
using webui::testing::by_class;
using webui::testing::by_tag;
using webui::testing::by_text;

// The pages list Qt's screens: a GUI application on the test display.
class GuiEnvironment : public ::testing::Environment {
  public:
    // GoogleTest calls this once before the first test runs, so each test finds a live application
    // and can ask Qt for its screens.
    void SetUp() override {
        // QGuiApplication takes argc by reference and needs both argc and argv to stay valid for
        // as long as it lives. Locals would be gone when SetUp returns, hence the statics. The
        // array ends in a null pointer, as argv does in main.
        static int argc = 1;
        static char name[] = "pages_home_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Ends the application while main is still running, not during the destruction of static
    // objects, where Qt's own statics might already be gone.
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QGuiApplication> app_;
};
// Registered while statics are initialised, which is before main starts the tests. GoogleTest
// takes ownership of the environment and deletes it, so nothing here may delete the pointer.
const auto* const gui_environment = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

constexpr auto real = PageWorld::Screens::Real;

// Qt hears of added and removed screens through its event loop, and no loop runs in a test. Each
// try therefore handles the waiting events first and then counts; without that the count would
// stay at its old value.
bool screens_are(std::size_t n) {
    return test::eventually([&] {
        QCoreApplication::processEvents();
        return static_cast<std::size_t>(QGuiApplication::screens().size()) == n;
    });
}

// Reads the id of the created display out of the log. It gives the first matching line, so in a
// test that adds two displays it would still name the first one.
std::optional<std::uint32_t> added_id(PageWorld& w) {
    for (const auto& line : w.log.lines()) {
        // The prefix "INFO: Added " is 12 characters long, so substr(12) starts at the number, and
        // stoul stops at the first character that is no digit. stoul throws if no number follows.
        if (line.starts_with("INFO: Added ")) return static_cast<std::uint32_t>(std::stoul(line.substr(12)));
    }
    // Nothing is logged until the display exists, so callers wait for a value before they
    // dereference the result.
    return std::nullopt;
}

// Takes away a display a test made and waits until Qt has seen it go.
void remove_display(PageWorld& w, std::uint32_t id, std::size_t screens_after) {
    // The result is dropped on purpose: what counts is the number of screens Qt reports
    // afterwards. Displays outlive the page world that made them, and later tests start by
    // asserting two screens, so a test that leaves one behind would upset those.
    static_cast<void>(SignalImpl::write(w.display_service())->virtual_display.remove_display(id));
    EXPECT_TRUE(screens_are(screens_after));
}

UsbEvent plugged(UsbDeviceInfo d) {
    return UsbEvent{UsbEvent::Kind::Connected, std::move(d)};
}
UsbEvent unplugged(std::string id) {
    // Only the id is filled in. DeviceListRules shows that this is enough for the page to take the
    // device off its list.
    return UsbEvent{UsbEvent::Kind::Disconnected, UsbDeviceInfo{std::move(id), 0, 0, {}}};
}

// The form's own "Add Desktop" (the header's button of the same text comes first).
void click_form_add(PageWorld& w) {
    // The matches come in page order, so the form's button is the last one. With the form closed
    // this would press the header's button instead, so the form has to be open.
    auto nodes = w.h().find_all({.tag = "button", .text = "Add Desktop"});
    // A failed ASSERT leaves just this helper; the calling test carries on.
    ASSERT_FALSE(nodes.empty());
    auto id = nodes.back().listener("click");
    ASSERT_TRUE(id);
    // The listener is dispatched by its id because a click by text could not tell the two buttons
    // apart. run_pending then lets the tasks that the handler started take their first steps.
    w.h().runtime().dispatch(*id, webui::Event{"click", ""});
    w.h().run_pending();
}

// The pen of the status card.
void click_pen(PageWorld& w) {
    // The icon is found by its whole class string, so a change of its size or colour in the page
    // has to be made here as well.
    EXPECT_TRUE(w.h().click(by_attr("class", "h-8 w-8 text-green-200")));
}

bool shows(PageWorld& w, const std::string& text) {
    return w.h().find(by_text(text)).has_value();
}

// The lists seen in turn are [1-1], [1-1, 1-2], [1-2], [1-2, 1-3] and [1-2]. The two lists holding
// 1-2 alone end differently: the first one takes the selected 1-1 away and so clears the
// selection, the second arrives with nothing selected and so selects 1-2.
TEST(HomeTest, DeviceListRules) {
    PageWorld w("/home", false, real);
    // Set before the page is mounted, so that the very first list already holds the device.
    w.usb->devices = {xreal_air("1-1")};
    w.mount();
    // Exactly one device selects it.
    EXPECT_TRUE(shows(w, "Xreal (#1060) Connected"));
    EXPECT_TRUE(shows(w, "Disconnect"));
    // A later list holding it too keeps it.
    w.usb->hotplug(plugged(xreal_air("1-2")));
    // The text checked afterwards was on the page before the second device came. Waiting for the
    // logged list with both devices makes sure that the check looks at the state after the event
    // and not before it.
    ASSERT_TRUE(w.until([&] {
        return w.log.contains("INFO: App Initialized") &&
               w.log.count("INFO: Devices: [" +
                           to_debug_string(ArDevice::from(xreal_air("1-1"), ArDeviceType::Xreal)) + ", " +
                           to_debug_string(ArDevice::from(xreal_air("1-2"), ArDeviceType::Xreal)) + "]") == 1;
    }));
    EXPECT_TRUE(shows(w, "Xreal (#1060) Connected"));
    // A list without the selected id clears it, and selects nobody though one device is left.
    w.usb->hotplug(unplugged("1-1"));
    ASSERT_TRUE(w.until([&] { return shows(w, "Select a device to connect:"); }));
    // One Connect button stands for one row, so this also shows that 1-1 has left the list.
    EXPECT_EQ(w.h().find_all(by_text("Connect")).size(), 1u);
    EXPECT_TRUE(shows(w, "Try Without Glasses"));
    // Two devices: nothing selected; then a list of one selects it.
    w.usb->hotplug(plugged(xreal_air("1-3")));
    // Two Connect buttons mean that both devices are listed and that neither was selected by their
    // arrival.
    ASSERT_TRUE(w.until([&] { return w.h().find_all(by_text("Connect")).size() == 2; }));
    w.usb->hotplug(unplugged("1-3"));
    ASSERT_TRUE(w.until([&] { return shows(w, "Xreal (#1060) Connected"); }));
}

TEST(HomeTest, TryWithoutGlassesDisconnectAndConnectAgain) {
    PageWorld w("/home", false, real);
    w.mount();
    EXPECT_TRUE(shows(w, "Waiting for smart glasses to connect..."));
    // The checks follow without any wait: adding the virtual device, selecting it and showing the
    // connected view are all done by the time the click returns.
    w.h().click(by_text("Try Without Glasses"));
    EXPECT_TRUE(shows(w, "Virtual Device Connected"));
    EXPECT_TRUE(
        w.log.contains("INFO: Devices: [ArDevice { id: \"virtual_id\", name: \"Virtual Device\", model: "
                       "Virtual, vendor_id: 0, product_id: 0 }]"));
    w.h().click(by_text("Disconnect"));
    EXPECT_TRUE(w.log.contains("INFO: Disconnect Glasses"));
    EXPECT_TRUE(w.log.contains("INFO: Drop Called"));
    // Disconnecting clears the selection but leaves the virtual device in the list, so Connect can
    // select it again without another "Try Without Glasses".
    EXPECT_TRUE(shows(w, "Select a device to connect:"));
    EXPECT_TRUE(shows(w, "Virtual Device"));
    w.h().click(by_text("Connect"));
    EXPECT_TRUE(shows(w, "Virtual Device Connected"));
}

TEST(HomeTest, RefreshWithoutGlassesShowsTheToast) {
    PageWorld w("/home", false, real);
    w.mount();
    w.h().click(by_text("Refresh"));
    // Comparing the whole list also rules out a second toast.
    EXPECT_EQ(w.toast_texts(), std::vector<std::string>{"No Glasses Connected"});
    EXPECT_TRUE(shows(w, "Waiting for smart glasses to connect..."));
}

// A socket folder the server must refuse: the user is told once, with the reason, while the server
// keeps trying.
TEST(HomeTest, ASocketServerThatCannotStartShowsOneErrorToast) {
    PageWorld w("/home", false, real);
    // With "run" out of the way the server turns to the folder "none", which is the one named in
    // the expected error text.
    std::filesystem::remove_all(w.dir_.path() / "run");
    const auto folder = w.dir_.path() / "none";
    std::filesystem::create_directory(folder);
    // The mode is set in a step of its own because the process's umask would take bits away from a
    // folder as it is created. The write permission for others is what makes the server refuse.
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    w.mount();
    const std::string text =
        "Failed to start the socket server: socket folder " + folder.string() + " is writable by others";
    // Waits for any toast first and compares afterwards, so a wrong text fails at once and is
    // printed instead of running into the time limit.
    ASSERT_TRUE(w.until([&] { return !w.toast_texts().empty(); }));
    ASSERT_EQ(w.toast_texts(), std::vector<std::string>{text});
    const auto toast = w.h().toasts().at(0).info;
    EXPECT_EQ(toast.heading, "Error");
    EXPECT_EQ(toast.icon, webui::ToastIcon::Error);
    EXPECT_EQ(toast.position, webui::ToastPosition::BottomLeft);
    EXPECT_EQ(toast.hide_after, std::chrono::milliseconds(2000));
    // The next attempt fails the same way and adds nothing.
    ASSERT_TRUE(
        w.until([&] { return w.log.contains("INFO: Trying to start the socket server again in 4 s"); }));
    // Gives 20 times 10 ms of real time while both Qt's events and the page's tasks are served, so
    // a late toast or error line from the second attempt would still be counted below.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QCoreApplication::processEvents();
        w.h().run_pending();
    }
    EXPECT_EQ(w.toast_texts().size(), 1u);
    EXPECT_EQ(w.log.count("ERROR: " + text), 1u);
    EXPECT_TRUE(shows(w, "Waiting for smart glasses to connect..."));
}

TEST(HomeTest, RendererMessagesShortcutsAndUnmount) {
    PageWorld w("/home", false, real);
    w.mount();
    // The shortcut belongs to the mounted page: it is there right after the mount and is given
    // back when the page is left, which the end of this test checks.
    EXPECT_TRUE(w.h().shortcuts().registered(quor::platform::control_e));
    auto renderer = w.connect_renderer();
    ASSERT_TRUE(renderer->connected());
    // The link is an optional bool, so comparing with a set true rejects both a link that is not
    // known yet and one that is false.
    ASSERT_TRUE(w.until([&] { return w.state().tavrik_link.peek() == std::optional<bool>(true); }));
    EXPECT_TRUE(w.log.contains("INFO: ClientMessage Events: Connected"));
    EXPECT_TRUE(w.log.contains("INFO: Connected to Tavrik"));

    // One press and release of Control+E: two messages; a middle-button release: one more.
    w.h().shortcuts().trigger(quor::platform::control_e, quor::platform::ShortcutState::Pressed);
    w.h().shortcuts().trigger(quor::platform::control_e, quor::platform::ShortcutState::Released);
    w.h().run_pending();
    // The tap may not exist yet, so the null check has to come first. The button event is
    // delivered once the tap runs, since before that nobody would be listening.
    ASSERT_TRUE(w.until([&] { return w.tap() != nullptr && w.tap()->running(); }));
    w.tap()->deliver({quor::platform::ButtonAction::Release, 2});
    // Three calls in all: press, release and the middle button. The keyboard line below is logged
    // for the first two alone, which tells the two sources apart.
    ASSERT_TRUE(w.until([&] { return w.log.count("INFO: Shortcut Called") == 3; }));
    EXPECT_EQ(w.log.count("INFO: KeyboardShortcut called Called"), 2u);
    const auto move = common_brel::to_json(ServerMessage(ServerMessage::MoveMouseToTavrik{}));
    // Each of the three calls sends the same message, so the order in which they arrive cannot be
    // told and does not matter.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(w.next_message(*renderer), move);

    // Leaving the page: the cleanup, and Control+E given back.
    EXPECT_TRUE(SignalImpl::write(w.glasses())->has_listener());
    EXPECT_TRUE(SignalImpl::write(w.tavrik())->has_listener());
    // Going to another route unmounts the home page, and that runs the cleanup whose effects are
    // checked next.
    w.h().router().push("/user");
    w.h().run_pending();
    EXPECT_TRUE(w.log.contains("INFO: Drop Called"));
    EXPECT_FALSE(SignalImpl::write(w.glasses())->has_listener());
    EXPECT_FALSE(SignalImpl::write(w.tavrik())->has_listener());
    EXPECT_FALSE(w.h().shortcuts().registered(quor::platform::control_e));
    renderer.reset();
}

// Mounts the home page with two displays and connects the virtual device; no desktop chosen yet.
void connect_virtual(PageWorld& w) {
    w.mount();
    w.h().click(by_text("Try Without Glasses"));
    // The tests below take entry 0 as the display for the glasses and entry 1 as the desk, so both
    // must be there. A failure here leaves this helper alone, and at(1) in the caller would then
    // throw.
    ASSERT_EQ(w.state().monitors.peek().size(), 2u);
}

TEST(GlassesConnectedTest, NoDesktopToastThenChooseStartsTheRenderer) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    // The toast comes from connecting a device while no desktop is selected. It stays in the list
    // of toasts until its time runs out on the page's clock, so later checks in other tests count
    // it too.
    EXPECT_EQ(w.toast_texts(), std::vector<std::string>{"Please select a desktop"});
    EXPECT_TRUE(shows(w, "Choose Desktop to use for Smart Glasses"));
    EXPECT_FALSE(shows(w, "Connecting..."));
    // Both records are copied here, so the comparisons further down do not depend on what happens
    // to the list in the meantime.
    const auto glasses = w.state().monitors.peek().at(0);
    const auto desk = w.state().monitors.peek().at(1);
    w.h().click(by_text(choose_label(glasses)));
    EXPECT_TRUE(shows(w, "Connecting..."));
    EXPECT_TRUE(shows(w, "Extended Desktop: " + glasses.friendly_name));
    // The renderer is a process of its own and its arguments turn up some time after the click, so
    // their text has to be waited for.
    ASSERT_TRUE(w.until([&] { return !w.args_text().empty(); }));
    auto args = common_brel::from_json<CliArgs>(w.args_text());
    ASSERT_TRUE(args);
    // The argument is the vendor id written as decimal text. The virtual device has vendor id 0,
    // hence "0"; real glasses give "13080" in the next test.
    EXPECT_EQ(args->ar_device, std::optional<std::string>("0"));
    EXPECT_EQ(args->monitor, std::optional(glasses));
    // The chosen desktop goes to the glasses and the others are drawn from the start: with glasses
    // and desk listed and glasses chosen, desk is left.
    EXPECT_EQ(args->initial_rendering_monitors, std::vector{desk});

    // Until the renderer connects to the socket the view stays at "Connecting..."; the connection
    // is what brings up the desktop cards.
    auto renderer = w.connect_renderer();
    ASSERT_TRUE(w.until([&] { return shows(w, "Desktops"); }));
    EXPECT_TRUE(shows(w, desk.friendly_name));
    EXPECT_TRUE(shows(w, "Arrange"));
    w.h().click(by_text("Arrange"));
    EXPECT_EQ(w.opener->display_settings_opened, 1);
    w.h().click(by_text("Enter Tavrik"));
    EXPECT_EQ(w.next_message(*renderer),
              common_brel::to_json(ServerMessage(ServerMessage::MoveMouseToTavrik{})));

    // The socket's end: "Disconnected" with Connect.
    renderer.reset();
    ASSERT_TRUE(w.until([&] { return shows(w, "Disconnected"); }));
    EXPECT_TRUE(shows(w, "Connect"));
}

TEST(GlassesConnectedTest, VendorIdOfRealGlassesAndTheChangeButton) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    w.h().click(by_text("Disconnect"));
    const auto glasses = w.state().monitors.peek().at(0);
    const auto desk = w.state().monitors.peek().at(1);
    // The desktop is chosen before the glasses are plugged in, so their arrival alone starts the
    // renderer and no click in the chooser is needed.
    w.state().selected_monitor.set(desk);
    w.usb->hotplug(plugged(xreal_air("1-1")));
    ASSERT_TRUE(w.until([&] { return !w.args_text().empty(); }));
    auto args = common_brel::from_json<CliArgs>(w.args_text());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->ar_device, std::optional<std::string>("13080"));
    EXPECT_EQ(args->initial_rendering_monitors, std::vector{glasses});
    // The pen has something to stop only when the process is up, so this wait must come before the
    // click.
    ASSERT_TRUE(w.until([&] { return SignalImpl::write(w.tavrik())->sidecar.running(); }));

    // The pen: stops the running renderer and shows the chooser without the desktop row.
    click_pen(w);
    ASSERT_TRUE(w.log.contains("INFO: Stopping Tavrik"));
    EXPECT_TRUE(shows(w, "Choose Desktop to use for Smart Glasses"));
    EXPECT_FALSE(w.h().html().find("Extended Desktop: ") != std::string::npos);
    // The click asks the renderer to stop, but the process ends in its own time. The log line is
    // there at once, the end has to be waited for.
    ASSERT_TRUE(w.until([&] { return !SignalImpl::write(w.tavrik())->sidecar.running(); }));
}

TEST(GlassesConnectedTest, AnotherDesktopRestartsOnceTheOldRendererEnded) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    const auto glasses = w.state().monitors.peek().at(0);
    const auto desk = w.state().monitors.peek().at(1);
    w.h().click(by_text(choose_label(glasses)));
    // Both conditions are needed: the process must run for the change to stop it, and its
    // arguments must be written before the file is removed below.
    ASSERT_TRUE(
        w.until([&] { return SignalImpl::write(w.tavrik())->sidecar.running() && !w.args_text().empty(); }));
    // With the first start's file gone, any text found later can come from the second start alone.
    std::filesystem::remove(w.args_file());
    // Change to the other desktop through the pen and the chooser.
    click_pen(w);
    w.h().click(by_text(choose_label(desk)));
    EXPECT_TRUE(shows(w, "Connecting..."));
    // Two clocks are at work: the old renderer ends in real time, while the restart waits on the
    // page's own clock, which moves only when advanced. Each try therefore moves the page's clock
    // by 100 ms.
    ASSERT_TRUE(test::eventually([&] {
        w.h().advance(std::chrono::milliseconds(100));
        return !w.args_text().empty();
    }));
    auto args = common_brel::from_json<CliArgs>(w.args_text());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->monitor, std::optional(desk));
    // That line is logged when a start meets a renderer that still runs. Its absence shows that
    // the restart waited for the old one to end.
    EXPECT_FALSE(w.log.contains("INFO: Tavrik is already running"));
}

// The chooser shown while the renderer still runs (the chosen desktop left the list), then a
// desktop chosen: the restart waits for the old renderer to end.
void choose_while_running(PageWorld& w, const common_brel::RenderingWindow& desktop) {
    // Without a running renderer the choice would start one at once, and there would be no waiting
    // restart to test.
    ASSERT_TRUE(w.until([&] { return SignalImpl::write(w.tavrik())->sidecar.running(); }));
    // Clearing the selection directly brings up the chooser without the pen, whose click would
    // already have stopped the renderer.
    w.state().selected_monitor.set(std::nullopt);
    w.h().run_pending();
    w.h().click(by_text(choose_label(desktop)));
    EXPECT_TRUE(w.log.contains("INFO: Stopping Tavrik"));
}

// Moves the UI clock on past the restart's five seconds while the old renderer ends in real time;
// the toasts shown meanwhile.
std::vector<std::string> let_restarts_run(PageWorld& w) {
    std::vector<std::string> seen;
    // 60 rounds of 100 ms make 6 s on the page's clock, more than the restart's five, and 60 times
    // 20 ms give the old process at least 1.2 s of real time to end.
    for (int i = 0; i < 60; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QCoreApplication::processEvents();
        w.h().advance(std::chrono::milliseconds(100));
        // Toasts are collected in every round because they vanish when their time is up. One that
        // stays for several rounds is added several times, so the result tells whether there were
        // toasts, not how many.
        for (auto& t : w.toast_texts()) seen.push_back(t);
    }
    return seen;
}

// Lets the toasts of the start go.
void toasts_gone(PageWorld& w) {
    w.h().advance(std::chrono::seconds(3));
    EXPECT_TRUE(w.toast_texts().empty());
}

TEST(GlassesConnectedTest, PenWhileARestartWaitsStartsNothingAndShowsNoToast) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    const auto glasses = w.state().monitors.peek().at(0);
    w.h().click(by_text(choose_label(glasses)));
    ASSERT_TRUE(w.until([&] { return !w.args_text().empty(); }));
    // From here on the arguments stay empty unless a second start happens, which is what the check
    // near the end relies on.
    std::filesystem::remove(w.args_file());
    // The toast about selecting a desktop is still up from connecting. It must be gone before
    // toasts are collected, or it would be taken for one from the restart.
    toasts_gone(w);
    choose_while_running(w, glasses);
    // The restart is already waiting when the pen clears the chosen desktop again. It must then
    // give up silently, neither starting a renderer nor complaining that no desktop is selected.
    click_pen(w);
    EXPECT_TRUE(let_restarts_run(w).empty());
    EXPECT_TRUE(w.args_text().empty());
    EXPECT_TRUE(w.until([&] { return !SignalImpl::write(w.tavrik())->sidecar.running(); }));
    EXPECT_TRUE(shows(w, "Choose Desktop to use for Smart Glasses"));
}

TEST(GlassesConnectedTest, TwoChoicesWhileTheOldRendererEndsRestartOnce) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    const auto glasses = w.state().monitors.peek().at(0);
    const auto desk = w.state().monitors.peek().at(1);
    w.h().click(by_text(choose_label(glasses)));
    ASSERT_TRUE(w.until([&] { return !w.args_text().empty(); }));
    std::filesystem::remove(w.args_file());
    choose_while_running(w, glasses);
    click_pen(w);
    // The second choice is made while the restart of the first still waits. The one start that
    // follows must use the later desktop, so the arguments are expected to name desk and not
    // glasses.
    w.h().click(by_text(choose_label(desk)));
    let_restarts_run(w);
    // The log is printed on failure because the arguments alone do not tell which step of the
    // restart went missing.
    ASSERT_TRUE(w.until([&] { return !w.args_text().empty(); })) << testing::PrintToString(w.log.lines());
    auto args = common_brel::from_json<CliArgs>(w.args_text());
    ASSERT_TRUE(args);
    EXPECT_EQ(args->monitor, std::optional(desk));
    EXPECT_FALSE(w.log.contains("INFO: Tavrik is already running"));
    EXPECT_TRUE(SignalImpl::write(w.tavrik())->sidecar.running());
}

TEST(GlassesConnectedTest, RetryWhileConnectingRunsTheStartAgain) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    w.h().click(by_text(choose_label(w.state().monitors.peek().at(0))));
    // Retry has to meet a renderer that is already running but has not connected, so the process
    // must be up before the click.
    ASSERT_TRUE(w.until([&] { return SignalImpl::write(w.tavrik())->sidecar.running(); }));
    EXPECT_TRUE(shows(w, "Connecting..."));
    EXPECT_TRUE(w.h().find(by_attr("class", "spinner")));
    ASSERT_TRUE(w.h().find({.tag = "button", .text = "Retry"}));
    EXPECT_TRUE(w.h().get({.tag = "button", .text = "Retry"}).has_class("mt-4"));
    w.h().click({.tag = "button", .text = "Retry"});
    // The old renderer still runs: the launcher refuses, and the view waits for it.
    EXPECT_TRUE(w.log.contains("INFO: Tavrik is already running"));
    EXPECT_TRUE(shows(w, "Connecting..."));
}

TEST(GlassesConnectedTest, NoOtherDesktopThenTheFormHidesTheCards) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    const auto glasses = w.state().monitors.peek().at(0);
    const auto desk = w.state().monitors.peek().at(1);
    w.h().click(by_text(choose_label(glasses)));
    // Nothing is read from this end, but it has to be kept: once it is destroyed the socket closes
    // and the view changes to "Disconnected".
    auto renderer = w.connect_renderer();
    ASSERT_TRUE(w.until([&] { return shows(w, "Desktops"); }));
    // Only the glasses' display known.
    w.state().monitors.set({glasses});
    // Setting the list just marks the page as out of date; the new view is there after the pending
    // work has run.
    w.h().run_pending();
    ASSERT_TRUE(shows(w, "No virtual monitors added yet"));
    auto box = w.h().get({.tag = "p", .text = "No virtual monitors added yet"});
    EXPECT_EQ(box.attribute("class"), "text-violet-300");
    auto first = w.h().get({.tag = "button", .text = "Add Your First Desktop"});
    EXPECT_TRUE(first.has_class("mt-4"));
    EXPECT_TRUE(w.h().find(by_attr("class", "h-4 w-4 mr-2")));
    w.h().click({.tag = "button", .text = "Add Your First Desktop"});
    EXPECT_TRUE(w.state().show_add_desktop.peek());
    EXPECT_TRUE(shows(w, "Add New Desktop"));
    EXPECT_FALSE(shows(w, "No virtual monitors added yet"));
    // With desktops again the form still stands in place of their cards.
    w.state().monitors.set({glasses, desk});
    w.h().run_pending();
    EXPECT_TRUE(shows(w, "Add New Desktop"));
    EXPECT_FALSE(shows(w, desk.friendly_name));
    // The "Resolution" label is part of a card, so its absence shows that the card itself is
    // hidden and not just its title.
    EXPECT_FALSE(w.h().find({.tag = "label", .text = "Resolution"}));
    w.h().click(by_text("Cancel"));
    EXPECT_TRUE(shows(w, desk.friendly_name));
    EXPECT_TRUE(w.h().find({.tag = "label", .text = "Resolution"}));
}

TEST(GlassesConnectedTest, LaunchFailureTextAsToastAndDisconnected) {
    // This world is built with true where the others pass false, and here the start of the
    // renderer fails.
    PageWorld w("/home", true, real);
    connect_virtual(w);
    w.h().click(by_text(choose_label(w.state().monitors.peek().at(0))));
    ASSERT_TRUE(w.until([&] { return shows(w, "Disconnected"); }));
    auto texts = w.toast_texts();
    // The first toast is from connecting without a desktop, the second from the failed start, in
    // the order they were raised.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Please select a desktop");
    EXPECT_TRUE(texts[1].starts_with("Failed to")) << texts[1];
    // Connect starts the renderer again: a second failed start, shown the same way.
    const auto failed_starts = [&] {
        std::size_t n = 0;
        // Lines are counted by their beginning, since the reason after it is not fixed by this
        // test.
        for (const auto& line : w.log.lines())
            n += line.starts_with("ERROR: Failed to start subprocess: ") ? 1 : 0;
        return n;
    };
    EXPECT_EQ(failed_starts(), 1u);
    w.h().click(by_text("Connect"));
    // "Disconnected" is still on the page from the first failure, so waiting for that text alone
    // would succeed before the second start had failed. The count has to come first.
    ASSERT_TRUE(w.until([&] { return failed_starts() == 2; }));
    ASSERT_TRUE(w.until([&] { return shows(w, "Disconnected"); }));
}

TEST(GlassesNotConnectedTest, ClassesOfBothBodiesAndKeyedRows) {
    PageWorld w;
    webui::Signal<std::vector<ArDevice>> devices{std::vector<ArDevice>{}};
    // The signal is read inside the render function, which ties the page to it: the later set()
    // draws the component again with the new devices.
    w.content = [&] {
        return webui::component(GlassesNotConnected, GlassesNotConnectedProps{devices(), [](ArDevice) {},
                                                                              [](const webui::Event&) {}});
    };
    w.mount();
    EXPECT_TRUE(w.h().find(by_attr("class", "flex flex-col items-center justify-center p-10 space-y-4")));
    EXPECT_TRUE(w.h().find(by_attr("class", "animate-pulse")));
    EXPECT_TRUE(w.h().find({.tag = "svg", .attr = "class", .attr_value = "h-20 w-20 text-violet-300"}));
    EXPECT_EQ(w.h().get({.tag = "p", .text = "Waiting for smart glasses to connect..."}).attribute("class"),
              "text-violet-200 text-lg");
    EXPECT_TRUE(w.h()
                    .get({.tag = "button", .text = "Refresh"})
                    .attribute("class")
                    ->ends_with(" bg-violet-600 hover:bg-violet-500 text-white"));
    EXPECT_FALSE(shows(w, "Select a device to connect:"));

    devices.set({ArDevice::from(test::xreal_air("1-1"), ArDeviceType::Xreal),
                 ArDevice{"virtual_id", "Virtual Device", ArDeviceType::Virtual, 0, 0}});
    w.h().run_pending();
    EXPECT_EQ(w.h().get({.tag = "p", .text = "Select a device to connect:"}).attribute("class"),
              "text-violet-200 text-lg font-semibold mb-3");
    EXPECT_FALSE(w.h().find({.tag = "button", .text = "Refresh"}));
    auto rows = w.h().find_all(by_attr("class", "flex items-center gap-3"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].children.at(0).attribute("class"), "text-violet-200 text-lg");
    EXPECT_EQ(rows[0].children.at(0).text_content(), "Xreal (#1060)");
    EXPECT_EQ(rows[1].children.at(0).text_content(), "Virtual Device");
    // Rows are keyed vendor-product, so the page keeps each row's node with its device.
    const auto html = w.h().html();
    // The key is made of vendor and product id: 13080 and 1060 for the glasses, 0 and 0 for the
    // virtual device.
    EXPECT_NE(html.find("e10:13080-1060/\""), std::string::npos) << html;
    EXPECT_NE(html.find("e3:0-0/\""), std::string::npos) << html;
}

TEST(ChooseMonitorTest, LabelsAndTheDesktopGivenAsListed) {
    PageWorld w;
    common_brel::RenderingWindow a;
    a.id = 7;
    a.friendly_name = "Unknown Display 7";
    a.width = 1920;
    a.height = 1080;
    // The label shows name and size only. A property set here lets the comparison of whole records
    // show that the callback hands over everything and not just what is displayed.
    a.properties.capture_fps = common_brel::Fps::F30;
    auto b = a;
    b.id = 8;
    b.friendly_name = "Display B";
    b.width = 2560;
    b.height = 1440;
    std::vector<common_brel::RenderingWindow> chosen;
    int refreshes = 0;
    w.content = [&] {
        return webui::component(
            ChooseMonitor,
            ChooseMonitorProps{
                {a, b}, [&](common_brel::RenderingWindow m) { chosen.push_back(m); }, [&] { ++refreshes; }});
    };
    w.mount();
    EXPECT_TRUE(shows(w, "Select: Unknown Display 7 (1920x1080)"));
    EXPECT_TRUE(shows(w, "Select: Display B (2560x1440)"));
    w.h().click(by_text("Select: Display B (2560x1440)"));
    EXPECT_EQ(chosen, std::vector{b});
    w.h().click(by_text("Select: Unknown Display 7 (1920x1080)"));
    EXPECT_EQ(chosen.back(), a);
    w.h().click(by_tag("svg"));
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(w.h().find(by_attr("class", "h-px bg-violet-500 my-4")));
}

TEST(MonitorCardTest, BeforeAnyRendererTheChangeIsStoredAndTheSendFails) {
    PageWorld w("/", false, real);
    w.content = [&] {
        const auto& list = w.state().monitors();
        // The page is mounted before the displays are loaded, so the first render finds fewer than
        // two entries and at(1) would throw. An empty element is shown until the list is filled.
        if (list.size() < 2) return webui::Element();
        return webui::component(MonitorComponent, MonitorComponentProps{list.at(1)});
    };
    w.mount();
    w.state().load_monitors(false, 0, *w.platform.displays);
    w.h().run_pending();
    ASSERT_TRUE(w.h().find(by_attr("role", "switch")));
    EXPECT_FALSE(w.h().find(by_attr("class", "text-red-400 hover:text-red-300")));  // not virtual: no remove
    w.h().click(by_attr("role", "switch"));
    // The switch changes the stored record first and independently of the send, so the setting is
    // kept although no renderer can be told about it.
    EXPECT_FALSE(w.state().monitors.peek().at(1).properties.enabled);
    EXPECT_TRUE(w.log.contains("INFO: Updated properties AppState"));
    ASSERT_TRUE(
        w.until([&] { return w.log.contains("ERROR: Error sending message: Sender is not available"); }));
}

TEST(MonitorCardTest, SwitchAndListsSendTheFullRecord) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    w.h().click(by_text(choose_label(w.state().monitors.peek().at(0))));
    auto renderer = w.connect_renderer();
    ASSERT_TRUE(w.until([&] { return shows(w, "Desktops"); }));
    // This copy is the expected record. Each change made on the page below is repeated on it, so
    // the messages are compared field by field with all changes so far.
    auto desk = w.state().monitors.peek().at(1);

    w.h().click(by_attr("role", "switch"));
    desk.properties.enabled = false;
    EXPECT_EQ(w.next_message(*renderer),
              common_brel::to_json(ServerMessage(ServerMessage::Deactivate{desk})));
    // Off: a new resolution is stored and sent as Deactivate again.
    w.h().click(by_text("1080p"));
    w.h().click(by_text("Captured"));
    desk.properties.capture_resolution = common_brel::Resolution::Captured;
    EXPECT_EQ(w.next_message(*renderer),
              common_brel::to_json(ServerMessage(ServerMessage::Deactivate{desk})));
    w.h().click(by_attr("role", "switch"));
    // The first click opens the list through its current value, the second picks the new one.
    w.h().click(by_text("60"));
    w.h().click(by_text("120"));
    desk.properties.enabled = true;
    // The messages wait in the socket in the order they were sent. The one from the switch still
    // has the old rate, and the one with 120 follows it.
    EXPECT_EQ(w.next_message(*renderer), common_brel::to_json(ServerMessage(ServerMessage::Activate{desk})));
    desk.properties.capture_fps = common_brel::Fps::F120;
    EXPECT_EQ(w.next_message(*renderer), common_brel::to_json(ServerMessage(ServerMessage::Activate{desk})));
    EXPECT_EQ(w.state().monitors.peek().at(1), desk);
}

TEST(AddDesktopTest, NumberRule) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> value;
    };
    // The largest value, 4294967295, is 2^32 - 1. One more must give no value instead of wrapping
    // round to 0. One leading plus is accepted, while spaces, a minus, fractions and exponents are
    // not.
    const std::vector<Case> cases = {
        {"1920", 1920u},
        {"+1920", 1920u},
        {"0", 0u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {" 1920", std::nullopt},
        {"1920 ", std::nullopt},
        {"19.5", std::nullopt},
        {"1e3", std::nullopt},
        {"++1", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // The text is printed in quotes so that a failing case with spaces, or the empty one, can be
    // recognised.
    for (const auto& c : cases) EXPECT_EQ(parse_u32(c.text), c.value) << '"' << c.text << '"';
}

// The home page connected on two displays with a renderer, showing the add-desktop form.
struct AddDesktopWorld {
    AddDesktopWorld() : w("/home", false, real) {
        connect_virtual(w);
        w.h().click(by_text(choose_label(w.state().monitors.peek().at(0))));
        renderer = w.connect_renderer();
        // EXPECT is used because a constructor cannot hold an ASSERT, which needs to return from a
        // void function. If it fails, the test goes on and fails later.
        EXPECT_TRUE(w.until([&] { return shows(w, "Desktops"); }));
        // At this point the header's button is the only one with this text. Once the form is open
        // there are two, and click_form_add picks the form's.
        w.h().click(by_text("Add Desktop"));
    }
    // Members are destroyed in reverse order, so the renderer's end is closed while the page world
    // still exists. Keep w declared before renderer.
    PageWorld w;
    std::unique_ptr<test::RendererEnd> renderer;
};

TEST(AddDesktopTest, DefaultNameInvalidInputAndCancel) {
    AddDesktopWorld a;
    auto& w = a.w;
    EXPECT_TRUE(shows(w, "Add New Desktop"));
    EXPECT_EQ(w.h().get({.tag = "input", .attr = "type", .attr_value = "text"}).attribute("value"),
              "QuorDesktop 3");
    // "-5" is refused by the number rule, so no display is made. The error goes to the log and the
    // form stays open for a correction.
    w.h().input({.tag = "input", .attr = "placeholder", .attr_value = "e.g., 1920"}, "-5");
    click_form_add(w);
    EXPECT_TRUE(w.log.contains("ERROR: Invalid input for virtual monitor"));
    EXPECT_TRUE(shows(w, "Add New Desktop"));
    EXPECT_TRUE(w.toast_texts().size() == 1u);  // only the earlier "Please select a desktop"
    w.h().click(by_text("Cancel"));
    EXPECT_FALSE(shows(w, "Add New Desktop"));
    EXPECT_TRUE(shows(w, "Arrange"));
}

TEST(AddDesktopTest, FoundInTheThirdRoundThenMarkedActivatedAndRemoved) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    // The display is created for real, but the list the page asks leaves it out until release() is
    // called. That makes the number of rounds predictable.
    w.real_displays->hold_back_new();
    w.h().input({.tag = "input", .attr = "type", .attr_value = "text"}, "Coding");
    click_form_add(w);
    ASSERT_TRUE(w.until([&] { return added_id(w).has_value(); }));
    const auto id = *added_id(w);
    EXPECT_TRUE(w.log.contains("INFO: Create Display: Ok(Some(" + std::to_string(id) + "))"));
    // The first round runs with the click and the second after this second; both find nothing. The
    // release below then lets the third round succeed.
    w.h().advance(std::chrono::seconds(1));
    EXPECT_FALSE(w.log.contains("INFO: Display Added"));
    EXPECT_TRUE(shows(w, "Add New Desktop"));  // usable while it waits
    // Qt must know the new screen before the list is released, because the desktops come from Qt's
    // screens. Otherwise the new desktop would not be among them yet.
    ASSERT_TRUE(screens_are(3));
    w.real_displays->release();
    w.h().advance(std::chrono::seconds(1));
    EXPECT_TRUE(w.log.contains("INFO: Display Added"));
    EXPECT_FALSE(shows(w, "Add New Desktop"));
    std::optional<common_brel::RenderingWindow> added;
    // Found by its id, as the position of a new screen in the list is not something to count on.
    for (const auto& m : w.state().monitors.peek()) {
        if (m.id == id) added = m;
    }
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->properties.is_virtual);
    EXPECT_TRUE(w.until([&] {
        return w.log.contains("INFO: VirtualMonitorAdded: " + common_brel::to_debug_string(*added));
    }));
    w.h().run_pending();
    EXPECT_EQ(w.next_message(*a.renderer),
              common_brel::to_json(ServerMessage(ServerMessage::Activate{*added})));

    // Its card has the remove button; removing sends Deactivate and reloads a second later.
    ASSERT_TRUE(w.h().find({.tag = "button", .class_ = "text-red-400"}));
    w.h().click({.tag = "button", .class_ = "text-red-400"});
    EXPECT_EQ(w.next_message(*a.renderer),
              common_brel::to_json(ServerMessage(ServerMessage::Deactivate{*added})));
    EXPECT_TRUE(w.log.contains("INFO: Removing Monitor"));
    EXPECT_TRUE(w.log.contains("INFO: Removing Virtual Display..."));
    EXPECT_TRUE(w.log.contains("INFO: Remove Display: Ok(())"));
    ASSERT_TRUE(screens_are(2));
    // The display is already gone, yet its card is still there: the list is loaded again one
    // second later on the page's clock, which has not moved.
    EXPECT_TRUE(w.h().find({.tag = "button", .class_ = "text-red-400"}));
    w.h().advance(std::chrono::seconds(1));
    EXPECT_FALSE(w.h().find({.tag = "button", .class_ = "text-red-400"}));
}

TEST(AddDesktopTest, RemovalHappensInTheClickEvenWhenTheCardGoesAtOnce) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    click_form_add(w);
    ASSERT_TRUE(w.until([&] { return w.log.contains("INFO: Display Added"); }));
    const auto id = *added_id(w);
    ASSERT_TRUE(screens_are(3));
    // The card appears after some steps on the page's clock and some in Qt's event handling, so
    // each try moves the clock a little before it looks.
    ASSERT_TRUE(w.until([&] {
        w.h().advance(std::chrono::milliseconds(50));
        return w.h().find({.tag = "button", .class_ = "text-red-400"}).has_value();
    }));
    // The click, and the card gone before any task of it could run.
    auto remove = w.h().get({.tag = "button", .class_ = "text-red-400"}).listener("click");
    ASSERT_TRUE(remove);
    // Dispatching runs the click handler and nothing more. No pending work is run here on purpose,
    // so a removal put off to a task would not have happened yet.
    w.h().runtime().dispatch(*remove, webui::Event{"click", ""});
    // Opening the form takes the cards off the page. The flush draws that change before
    // run_pending gets to any task, so a task belonging to the card would be dropped with it.
    w.state().set_show_add_desktop(true);
    w.h().runtime().flush();
    w.h().run_pending();
    EXPECT_TRUE(w.log.contains("INFO: Removing Virtual Display..."));
    EXPECT_TRUE(w.log.contains("INFO: Remove Display: Ok(())"));
    EXPECT_TRUE(screens_are(2));
    // If the removal did not happen, the display is taken away here so that the following tests
    // start with two screens again.
    if (!screens_are(2)) remove_display(w, id, 2);
}

TEST(AddDesktopTest, TheChooserAndTheCardsShowTheMonitorNamesNotUnknownDisplay) {
    PageWorld w("/home", false, real);
    connect_virtual(w);
    EXPECT_TRUE(shows(w, "Select: DUMMY0 (1920x1080)"));
    EXPECT_TRUE(shows(w, "Select: DUMMY1 (1920x1080)"));
    // The second display goes to the glasses this time, which leaves DUMMY0 as the desktop that
    // gets a card.
    w.h().click(by_text("Select: DUMMY1 (1920x1080)"));
    auto renderer = w.connect_renderer();
    ASSERT_TRUE(w.until([&] { return shows(w, "Desktops"); }));
    EXPECT_TRUE(shows(w, "Extended Desktop: DUMMY1"));
    ASSERT_TRUE(screens_are(2));
    w.h().click(by_text("Add Desktop"));
    w.h().input({.tag = "input", .attr = "type", .attr_value = "text"}, "Work Desk");
    click_form_add(w);
    ASSERT_TRUE(w.until([&] {
        w.h().advance(std::chrono::milliseconds(50));
        return w.h().find({.tag = "button", .class_ = "text-red-400"}).has_value();
    }));
    const auto id = *added_id(w);
    // The card's title is the switch and the name the user typed.
    EXPECT_TRUE(shows(w, "Work Desk")) << w.h().html();
    EXPECT_TRUE(shows(w, "DUMMY0"));
    // The whole page is searched, so the fallback name may not turn up in the header, the cards or
    // anywhere else.
    EXPECT_EQ(w.h().html().find("Unknown Display"), std::string::npos) << w.h().html();
    remove_display(w, id, 2);
}

TEST(AddDesktopTest, RefreshRate120AndAnEmptyNameArePassedOn) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    // An empty name is not treated as invalid input, unlike an empty number: it goes into the
    // configuration as it is.
    w.h().input({.tag = "input", .attr = "type", .attr_value = "text"}, "");
    w.h().click(by_text("60"));
    w.h().click(by_text("120"));
    click_form_add(w);
    EXPECT_TRUE(w.log.contains(
        "INFO: Adding virtual monitor: VirtualDisplayConfig { width: 1920, height: 1080, ppi: 110, hi_dpi: "
        "false, refresh_rate: 120, name: \"\" }"));
    ASSERT_TRUE(w.until([&] { return w.log.contains("INFO: Display Added"); }));
    remove_display(w, *added_id(w), 2);
}

TEST(AddDesktopTest, DefaultNameCountsTheToolkitsScreens) {
    PageWorld w("/", false, real);
    // The X display list says four; the toolkit, whose screens the desktops come from, has two.
    auto listed = std::make_shared<quor::platform::FakeDisplayInformation>();
    // Counting these four entries would give the default name "QuorDesktop 5". Counting Qt's two
    // screens gives 2 + 1, the expected "QuorDesktop 3".
    for (std::uint32_t i = 1; i <= 4; ++i) listed->list.push_back(test::display(i, std::to_string(i)));
    w.platform.displays = listed;
    ASSERT_TRUE(screens_are(2));
    w.content = [] { return webui::component(AddVirtualMonitor); };
    w.mount();
    EXPECT_EQ(w.h().get({.tag = "input", .attr = "type", .attr_value = "text"}).attribute("value"),
              "QuorDesktop 3");
}

TEST(AddDesktopTest, NeverListedGivesTheToastAndKeepsTheForm) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    w.real_displays->hold_back_new();
    click_form_add(w);
    ASSERT_TRUE(w.until([&] { return added_id(w).has_value(); }));
    // Four seconds are not enough for the add to give up; the fifth, advanced separately below,
    // brings the failure. This pins down the length of the wait from both sides.
    for (int i = 0; i < 4; ++i) w.h().advance(std::chrono::seconds(1));
    EXPECT_FALSE(w.log.contains("INFO: Error adding virtual display: Failed to add virtual display"));
    w.h().advance(std::chrono::seconds(1));
    EXPECT_TRUE(w.log.contains("INFO: Error adding virtual display: Failed to add virtual display"));
    EXPECT_EQ(w.toast_texts().back(), "Failed to add desktop, please try again");
    EXPECT_TRUE(shows(w, "Add New Desktop"));
    // The display was made even though the page did not see it listed, so the test takes it away.
    remove_display(w, *added_id(w), 2);
}

// The X server's list, which no test holds back.
bool x_lists(std::uint32_t id) {
    // A query that gives no list counts as "not listed"; the check comes first so that an empty
    // result is not dereferenced.
    auto list = quor::platform::x11_display_information()->displays();
    return list && std::any_of(list->begin(), list->end(), [&](const auto& d) { return d.id == id; });
}

TEST(AddDesktopTest, CancelDuringTheWaitsEndsTheAddAndTakesTheDisplayAway) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    w.real_displays->hold_back_new();
    click_form_add(w);
    ASSERT_TRUE(w.until([&] { return added_id(w).has_value(); }));
    const auto id = *added_id(w);
    // The display really exists on the X server at this moment, so its absence at the end shows a
    // removal and not a display that was not made.
    EXPECT_TRUE(x_lists(id));
    w.h().click(by_text("Cancel"));
    EXPECT_FALSE(shows(w, "Add New Desktop"));
    // Released after the cancel: an add that was still going would now find the display and
    // finish, which the missing "Display Added" line rules out.
    w.real_displays->release();
    // Six seconds are more than the five after which an add gives up, so neither outcome can still
    // be on its way.
    for (int i = 0; i < 6; ++i) w.h().advance(std::chrono::seconds(1));
    EXPECT_FALSE(w.log.contains("INFO: Display Added"));
    EXPECT_FALSE(w.log.contains("INFO: Error adding virtual display: Failed to add virtual display"));
    for (const auto& text : w.toast_texts()) EXPECT_NE(text, "Failed to add desktop, please try again");
    // Nothing the user could not remove is left: the display is gone again.
    EXPECT_TRUE(w.log.contains("INFO: Removing Virtual Display..."));
    EXPECT_TRUE(test::eventually([&] { return !x_lists(id); }));
    if (x_lists(id)) remove_display(w, id, 2);
    EXPECT_TRUE(screens_are(2));
}

TEST(AddDesktopTest, CancelJustAsTheDisplayIsListedTakesTheDisplayAway) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    // The Cancel click comes in while the round that finds the display runs, so it is handled
    // before the add hears the answer.
    w.real_displays->on_next_query = [&] {
        // The hook runs in the middle of the query, so the click is posted as a task and not
        // dispatched on the spot. It is then queued ahead of whatever the finished query wakes up.
        w.h().scheduler().post([&] {
            // The listener is looked up when the task runs, so that it is the one on the page at
            // that time.
            auto cancel = w.h().get(by_text("Cancel")).listener("click");
            ASSERT_TRUE(cancel);
            w.h().runtime().dispatch(*cancel, webui::Event{"click", ""});
        });
    };
    click_form_add(w);
    // Nothing is held back here, so the first round finds the display within the click. The line
    // shows that the add had succeeded when the cancel took effect.
    ASSERT_TRUE(w.log.contains("INFO: Display Added"));
    const auto id = *added_id(w);
    EXPECT_FALSE(shows(w, "Add New Desktop"));
    for (int i = 0; i < 3; ++i) w.h().advance(std::chrono::seconds(1));
    // The remove button belongs to a card of a virtual desktop, so finding none shows that the
    // cancelled display did not become a desktop.
    EXPECT_FALSE(w.h().find({.tag = "button", .class_ = "text-red-400"}));
    EXPECT_TRUE(w.log.contains("INFO: Removing Virtual Display..."));
    EXPECT_TRUE(test::eventually([&] { return !x_lists(id); }));
    if (x_lists(id)) remove_display(w, id, 2);
    EXPECT_TRUE(screens_are(2));
}

TEST(AddDesktopTest, TheFormHidesOnceTheDisplayIsListedAndTheDesktopFollowsWhenTheToolkitHasIt) {
    AddDesktopWorld a;
    auto& w = a.w;
    ASSERT_TRUE(screens_are(2));
    w.h().input({.tag = "input", .attr = "type", .attr_value = "text"}, "Coding");
    // No Qt events are handled here, so the toolkit has not heard of the new screen yet.
    click_form_add(w);
    ASSERT_TRUE(w.log.contains("INFO: Display Added"));
    const auto id = *added_id(w);
    // Qt still reports two screens although the X server lists the new display. This gap between
    // the two is the state the test is about.
    EXPECT_EQ(QGuiApplication::screens().size(), 2);
    EXPECT_FALSE(shows(w, "Add New Desktop"));
    // The form closes on the X server's answer, while the desktop is announced after Qt has the
    // screen, so the two must not be tied to the same moment.
    EXPECT_FALSE(w.log.contains("INFO: VirtualMonitorAdded: "));
    // Once the toolkit has the screen, the desktop is marked, shown with its remove button and
    // activated.
    ASSERT_TRUE(w.until([&] {
        w.h().advance(std::chrono::milliseconds(50));
        return w.h().find({.tag = "button", .class_ = "text-red-400"}).has_value();
    }));
    std::optional<common_brel::RenderingWindow> added;
    for (const auto& m : w.state().monitors.peek()) {
        if (m.id == id) added = m;
    }
    ASSERT_TRUE(added);
    EXPECT_TRUE(added->properties.is_virtual);
    // The name typed in the form becomes the name of the desktop, in place of what the screen
    // itself reports.
    EXPECT_EQ(added->friendly_name, "Coding");
    EXPECT_TRUE(w.log.contains("INFO: VirtualMonitorAdded: " + common_brel::to_debug_string(*added)));
    EXPECT_EQ(w.next_message(*a.renderer),
              common_brel::to_json(ServerMessage(ServerMessage::Activate{*added})));
    remove_display(w, id, 2);
}

}  // namespace
}  // namespace quor_veldra
