// The renderer's plugins in an engine world without real windows: the window and camera on the chosen
// monitor with the desktops queued one per frame, the answers to the control app's messages, and the
// input controller on the camera and on a selected screen, and the head orientation on every camera
// at the fixed rate.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <numbers>
#include <vector>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/server_message.hpp"
#include "engine/camera.hpp"
#include "engine/input.hpp"
#include "engine/monitor.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/window.hpp"
#include "input_controller.hpp"
#include "plugins/glasses.hpp"
#include "plugins/monitor_track.hpp"
#include "plugins/ui_connector.hpp"
#include "resources.hpp"
#include "rules/glasses_rules.hpp"

namespace quor_tavrik {
namespace {

using common_brel::ClientMessage;
using common_brel::ServerMessage;
namespace platform = quor::platform;

// The name is what ties a desktop to an engine monitor of the same name, and the id is what an
// Activate message is checked by. A desktop passed with enabled set to false is skipped when the
// queue is worked off. Fields not set here keep their defaults.
common_brel::RenderingWindow desktop(std::uint32_t id, const std::string& name, bool enabled = true) {
    common_brel::RenderingWindow w;
    w.id = id;
    w.monitor_handle_name = name;
    w.properties.enabled = enabled;
    return w;
}

// Monitors lie in a row along x: one at 0 and one at 1920 touch without overlapping, as each is
// 1920 wide.
engine::Monitor monitor(const std::string& name, int x) {
    engine::Monitor m;
    m.name = name;
    m.physical_position = {x, 0};
    m.physical_width = 1920;
    m.physical_height = 1080;
    return m;
}

// Messages pile up here over all frames, since the recording system appends and does not clear. A
// test that wants the messages of one frame has to clear the list before that frame.
struct Seen {
    std::vector<ServerMessage> server;
    std::vector<ClientMessage> client;
};

// Each test gets its own fixture, so its own app and world. A test calls build() first, as the
// resources and systems used by the other helpers exist from then on.
class Plugins : public testing::Test {
  protected:
    engine::App app;
    // Work for the next frame: each callback runs once, in that frame's pre-update stage, and is
    // then dropped.
    std::vector<std::function<void(engine::World&)>> inject;
    // Shared with the PlatformServices resource, so a test can fill the list through this pointer
    // and the plugins find it there.
    std::shared_ptr<platform::FakeDisplayInformation> displays =
        std::make_shared<platform::FakeDisplayInformation>();

    void build(const common_brel::CliArgs& cli) {
        app.add_plugins(engine::TimePlugin{}, engine::InputPlugin{});
        // Every frame advances the clock by a sixtieth of a second whatever the real time, so 60
        // updates are one second and the distances walked can be checked.
        app.world().resource<engine::TimeUpdateStrategy>().manual_step = std::chrono::nanoseconds(16'666'667);
        app.insert_resource(AppState::create());
        app.insert_resource(cli);
        app.insert_resource(PlatformServices{displays, std::make_shared<platform::FakeScreenCapture>()});
        app.insert_resource(Seen{});
        app.add_event<MonitorEvent>();
        app.add_event<engine::WindowCloseRequested>();
        app.add_plugins(MonitorTrack{}, UiConnectorPlugin{}, InputControllerPlugin{});
        // Input arrives in the pre-update stage, as the window backend delivers it.
        app.add_systems(engine::Stage::PreUpdate, engine::system([this](engine::World& w) {
                            // A callback must not add to the list itself: growing the vector
                            // during this loop would invalidate its iterators.
                            for (auto& f : inject) {
                                f(w);
                            }
                            inject.clear();
                        }));
        // Recording in the last stage lets a message sent earlier in a frame be checked right
        // after that same update.
        app.add_systems(engine::Stage::Last, engine::system([](engine::World& w) {
                            auto& seen = w.resource<Seen>();
                            for (auto& m : w.read_events<ServerMessage>()) {
                                seen.server.push_back(m);
                            }
                            for (auto m : w.read_events<ClientMessage>()) {
                                seen.client.push_back(m);
                            }
                        }));
    }
    engine::World& world() { return app.world(); }
    Seen& seen() { return world().resource<Seen>(); }
    // The entities are copied out, so the world may be changed while the result is in use.
    std::vector<engine::Entity> windows() {
        std::vector<engine::Entity> out;
        for (auto& [e, w] : world().query<engine::Window>()) {
            out.push_back(e);
        }
        return out;
    }
};

TEST_F(Plugins, WindowOnTheChosenMonitorAndDesktopsQueuedOnePerFrame) {
    common_brel::CliArgs cli;
    cli.monitor = desktop(2, "GLASSES");
    // The disabled desktop stands between two enabled ones, so the test shows that it is passed
    // over without using up a frame.
    cli.initial_rendering_monitors = {desktop(10, "A"), desktop(11, "B", false), desktop(12, "C")};
    build(cli);
    world().spawn(monitor("DESK", 0));
    // The chosen monitor is spawned second, so taking the first one found would fail the test.
    const engine::Entity glasses = world().spawn(monitor("GLASSES", 1920));
    testing::internal::CaptureStdout();
    app.update();
    ASSERT_EQ(windows().size(), 1U);
    const engine::Entity window = windows().front();
    const auto* w = world().get<engine::Window>(window);
    EXPECT_EQ(w->title, "QuorVeldra");
    EXPECT_EQ(w->mode.kind, engine::WindowMode::Kind::BorderlessFullscreen);
    EXPECT_EQ(w->mode.monitor.monitor, glasses);
    EXPECT_EQ(w->position.kind, engine::WindowPosition::Kind::Centered);
    EXPECT_FALSE(w->resizable);
    EXPECT_EQ(w->window_level, engine::WindowLevel::AlwaysOnTop);
    EXPECT_TRUE(world().has<engine::PrimaryWindow>(window));
    EXPECT_EQ(world().get<engine::CursorIcon>(window)->icon, engine::SystemCursorIcon::Grab);
    EXPECT_EQ(world().get<MonitorRef>(window)->monitor, glasses);

    const auto camera = world().resource<AppState>().camera;
    ASSERT_TRUE(camera.has_value());
    EXPECT_EQ(world().get<engine::Transform>(*camera)->translation, glm::vec3(0, 0, 5));
    // glm takes w first, so this is the identity: the camera starts unturned.
    EXPECT_EQ(world().get<engine::Transform>(*camera)->rotation, glm::quat(1, 0, 0, 0));
    EXPECT_FLOAT_EQ(world().get<engine::Projection>(*camera)->fov, std::numbers::pi_v<float> / 4);
    EXPECT_EQ(world().get<engine::Camera>(*camera)->target.window, window);
    EXPECT_TRUE(world().has<InputController>(*camera));
    // The first frame sets up the window and camera; the queue starts with the next one.
    EXPECT_TRUE(seen().server.empty());

    // Expected course: frame 0 sends 10, frame 1 passes over 11 and sends 12, and frame 2 finds
    // the queue empty. The 0 noted for a frame without a message cannot be mistaken for a desktop,
    // as none here has that id.
    std::vector<std::uint32_t> activated_per_frame;
    for (int frame = 0; frame < 3; ++frame) {
        seen().server.clear();
        app.update();
        activated_per_frame.push_back(
            seen().server.empty() ? 0U : seen().server.front().get_if<ServerMessage::Activate>()->window.id);
        // The list above notes just the first message of a frame, so a second one would go
        // unnoticed without this check.
        EXPECT_LE(seen().server.size(), 1U);
    }
    EXPECT_EQ(activated_per_frame, (std::vector<std::uint32_t>{10, 12, 0}));

    // The monitor goes: its window goes, the camera stays.
    (void)world().despawn(glasses);
    app.update();
    app.update();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(windows().empty());
    EXPECT_TRUE(world().is_alive(*camera));
    // The capture covers every frame since the start, so the lines are searched for rather than
    // compared with the whole output.
    EXPECT_NE(out.find("Monitor: DESK\nMonitor: GLASSES\nFound Selected Monitor\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Removing Window\n"), std::string::npos) << out;
}

TEST_F(Plugins, AMonitorRemovedInAFrameThatEndsEarlyLosesItsWindowInTheNext) {
    common_brel::CliArgs cli;
    cli.monitor = desktop(2, "GLASSES");
    // With its one desktop disabled, no activation mixes into this test.
    cli.initial_rendering_monitors = {desktop(10, "A", false)};
    build(cli);
    const engine::Entity glasses = world().spawn(monitor("GLASSES", 1920));
    testing::internal::CaptureStdout();
    app.update();
    ASSERT_EQ(windows().size(), 1U);

    // The glasses' monitor goes and one of the same name comes in the same frame: the new one ends
    // the run before removals are looked at, so the removal waits for the next frame.
    (void)world().despawn(glasses);
    world().spawn(monitor("GLASSES", 1920));
    app.update();
    const std::string first = testing::internal::GetCapturedStdout();
    // This is still the old monitor's window. The new monitor gets none of its own, which is why
    // the count drops to zero a frame later.
    EXPECT_EQ(windows().size(), 1U);
    EXPECT_EQ(first.find("Removing Window"), std::string::npos) << first;
    testing::internal::CaptureStdout();
    app.update();
    const std::string next = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(windows().empty());
    // The capture was restarted for this frame, so the comparison shows one removal and no other
    // output.
    EXPECT_EQ(next, "Removing Window\n");
}

TEST_F(Plugins, StartedByHandTheFirstMonitorShowsItsOwnDesktopAtOnce) {
    platform::DisplayInfo info;
    info.id = 55;
    info.monitor_name = "DESK";
    info.width = 1920;
    info.height = 1080;
    displays->list = {info};
    build({});
    world().spawn(monitor("DESK", 0));
    world().spawn(monitor("OTHER", 1920));
    testing::internal::CaptureStdout();
    app.update();
    (void)testing::internal::GetCapturedStdout();
    // Two monitors are present, but with no monitor chosen the first one gets the window and the
    // second is left alone.
    ASSERT_EQ(windows().size(), 1U);
    const auto* w = world().get<engine::Window>(windows().front());
    EXPECT_EQ(w->mode.kind, engine::WindowMode::Kind::Windowed);
    EXPECT_EQ(w->window_level, engine::WindowLevel::Normal);
    // The activation comes in the very first frame here, whereas desktops given on the command
    // line start in the second.
    ASSERT_EQ(seen().server.size(), 1U);
    EXPECT_EQ(seen().server.front().get_if<ServerMessage::Activate>()->window.id, 55U);
}

TEST_F(Plugins, PingsAreAnsweredAndExitEndsTheApp) {
    build({});
    world().send_event(ServerMessage{ServerMessage::Ping{}});
    world().send_event(ServerMessage{ServerMessage::Ping{}});
    app.update();
    // One answer per message, not one per frame: two pings in the same frame give two pongs.
    EXPECT_EQ(seen().client, (std::vector<ClientMessage>{ClientMessage::Pong, ClientMessage::Pong}));
    EXPECT_FALSE(app.should_exit().has_value());
    world().send_event(ServerMessage{ServerMessage::Exit{}});
    app.update();
    ASSERT_TRUE(app.should_exit().has_value());
    EXPECT_TRUE(app.should_exit()->is_success());
}

TEST_F(Plugins, MoveMouseToTavrikCentresThePointerInThePrimaryWindow) {
    build({});
    // Without a primary window the message is ignored.
    world().send_event(ServerMessage{ServerMessage::MoveMouseToTavrik{}});
    app.update();

    engine::Window w;
    // The expected centre is in physical pixels: 2880 / 2 = 1440 and 1800 / 2 = 900. Dividing by
    // the scale factor as well would give 720 and 450.
    w.resolution.physical_width = 2880;
    w.resolution.physical_height = 1800;
    w.resolution.base_scale_factor = 2.0;
    // Starts unfocused, so the focus checked at the end must come from the message.
    w.focused = false;
    const engine::Entity e = world().spawn(std::move(w), engine::PrimaryWindow{});
    world().send_event(ServerMessage{ServerMessage::MoveMouseToTavrik{}});
    app.update();
    const auto* after = world().get<engine::Window>(e);
    ASSERT_TRUE(after->physical_cursor_position.has_value());
    EXPECT_EQ(*after->physical_cursor_position, glm::dvec2(1440.0, 900.0));
    EXPECT_TRUE(after->focused);
}

TEST_F(Plugins, TheCameraWalksAndADragTurnsTheViewThroughTheHeadOrientation) {
    build({});
    const engine::Entity camera =
        world().spawn(engine::Transform::from_xyz(0, 0, 5), InputController{}, engine::Camera{});
    // No monitor is spawned in this test, so the camera is registered by hand.
    world().resource<AppState>().camera = camera;
    inject.push_back([](engine::World& w) {
        engine::apply_keyboard_input(w, {engine::KeyCode::KeyW, true, {}});
    });
    // The key is pressed once and counts as held until the release further down, so this frame and
    // the 60 after it all walk.
    app.update();
    for (int i = 0; i < 60; ++i) {
        app.update();
    }
    // About a second of walking at 5 units per second along -Z.
    EXPECT_NEAR(world().get<engine::Transform>(camera)->translation.z, 5.0F - 5.0F * 61.0F / 60.0F, 0.05F);

    inject.push_back([](engine::World& w) {
        engine::apply_keyboard_input(w, {engine::KeyCode::KeyW, false, {}});
        engine::apply_mouse_button_input(w, {engine::MouseButton::Left, true, {}});
        engine::apply_mouse_motion(w, {18.0F, 0.0F});
    });
    app.update();
    const auto& head = *world().resource<AppState>().head_pose;
    // The drag shows up in the shared head orientation, not in the camera's transform. Motion to
    // the right lowers the yaw, and with no vertical motion the pitch stays exactly zero.
    EXPECT_LT(head.pose.angles[0], -0.05F);
    EXPECT_EQ(head.pose.angles[1], 0.0F);
}

TEST_F(Plugins, ARightReleaseEndsTheSelectionOfAScreen) {
    build({});
    const engine::Entity screen = world().spawn(engine::Transform{}, InputController{});
    world().resource<AppState>().selected_screen = screen;
    inject.push_back([](engine::World& w) {
        engine::apply_keyboard_input(w, {engine::KeyCode::KeyW, true, {}});
    });
    app.update();
    // The key that walks the camera towards -Z moves a selected screen towards +Z, by 0.2 in this
    // one frame.
    EXPECT_NEAR(world().get<engine::Transform>(screen)->translation.z, 0.2F, 1e-6F);
    inject.push_back([](engine::World& w) {
        engine::apply_mouse_button_input(w, {engine::MouseButton::Right, true, {}});
    });
    app.update();
    inject.push_back([](engine::World& w) {
        engine::apply_mouse_button_input(w, {engine::MouseButton::Right, false, {}});
    });
    app.update();
    EXPECT_FALSE(world().resource<AppState>().selected_screen.has_value());
}

TEST_F(Plugins, TheFixedStageTurnsEveryCameraWithTheHeadOrientation) {
    build({});
    app.add_plugins(GlassesPlugin{});
    // Records which transforms were marked changed since its last run.
    std::vector<engine::Entity> changed;
    // The system keeps a reference to a local vector while the app belongs to the fixture, so no
    // stage may run after the test body ends.
    app.add_systems(
        engine::Stage::FixedPostUpdate, engine::system([&changed](engine::World& w) {
            // Cleared on each run, so the list tells what changed since the run before and not
            // since the start.
            changed.clear();
            for (auto& [e, t] : w.query<engine::Transform>(engine::Changed<engine::Transform>{})) {
                changed.push_back(e);
            }
        }));
    engine::Transform placed = engine::Transform::from_xyz(1, 2, 3);
    placed.scale = glm::vec3(2);
    const engine::Entity screen = world().spawn(placed);
    // A freshly spawned transform counts as changed. This run uses up that mark, so what is
    // recorded later comes from real writes.
    app.run_stage(engine::Stage::FixedPostUpdate);

    // No camera: nothing is written.
    world().resource<AppState>().head_pose->pose.angles = {0.3F, 0.2F, 0.1F};
    app.run_stage(engine::Stage::FixedPreUpdate);
    app.run_stage(engine::Stage::FixedPostUpdate);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(world().get<engine::Transform>(screen)->rotation, glm::quat(1, 0, 0, 0));

    const engine::Entity first = world().spawn(placed, engine::Camera{});
    const engine::Entity second = world().spawn(engine::Transform{}, engine::Camera{});
    // Uses up the marks of the two new cameras in the same way, before the stage under test runs.
    app.run_stage(engine::Stage::FixedPostUpdate);
    app.run_stage(engine::Stage::Update);  // not the stage that turns the cameras
    EXPECT_EQ(world().get<engine::Transform>(first)->rotation, glm::quat(1, 0, 0, 0));

    app.run_stage(engine::Stage::FixedPreUpdate);
    app.run_stage(engine::Stage::FixedPostUpdate);
    const glm::quat expected = camera_rotation(0.3F, 0.2F, 0.1F);
    for (const engine::Entity camera : {first, second}) {
        EXPECT_EQ(world().get<engine::Transform>(camera)->rotation, expected);
    }
    // The position and scale differ from the defaults, so replacing the whole transform instead of
    // its rotation would show here.
    EXPECT_EQ(world().get<engine::Transform>(first)->translation, placed.translation);
    EXPECT_EQ(world().get<engine::Transform>(first)->scale, placed.scale);
    EXPECT_EQ(world().get<engine::Transform>(screen)->rotation, glm::quat(1, 0, 0, 0));
    // Both cameras are marked and the screen is not, though it has a transform too.
    EXPECT_EQ(changed, (std::vector<engine::Entity>{first, second}));
}

// The statement runs in a child process, so the changed thread defaults and the abort do not reach
// the other tests. The pattern is anchored at both ends, so the message must be all that is
// written to standard error.
TEST(GlassesPluginDeathTest, AThreadThatCannotStartIsFatal) {
    EXPECT_DEATH(
        {
            // A default stack larger than the address space: the next thread cannot be created.
            pthread_attr_t attributes;
            pthread_attr_init(&attributes);
            pthread_attr_setstacksize(&attributes, std::size_t{1} << 62);
            pthread_setattr_default_np(&attributes);
            engine::World world;
            world.insert_resource(AppState::create());
            setup(world);
        },
        "^failed to spawn thread\n$");
}

}  // namespace
}  // namespace quor_tavrik
