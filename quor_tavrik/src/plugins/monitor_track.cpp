// Opening the window on the chosen monitor, spawning the camera and queueing the desktops to show.
#include "plugins/monitor_track.hpp"

#include <numbers>
#include <string>
#include <utility>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/server_message.hpp"
#include "data/rendering_window_utils.hpp"
#include "engine/camera.hpp"
#include "engine/commands.hpp"
#include "engine/input.hpp"
#include "engine/monitor.hpp"
#include "engine/transform.hpp"
#include "engine/window.hpp"
#include "input_controller.hpp"
#include "output.hpp"
#include "resources.hpp"

namespace quor_tavrik {

using common_brel::ServerMessage;

// Ties the renderer's window to a monitor's arrival and removal. When a fitting monitor is added,
// update spawns the window and its camera and settles which desktops to show; when that monitor
// goes, it despawns the window and allows a new one. main turns off the engine's own primary
// window and exit condition, so the window spawned here and the exit event sent by
// handle_window_close take their place. The cursor system works on its own.
void MonitorTrack::build(engine::App& app) const {
    app.add_systems(engine::Stage::Update, engine::system(update, "monitor_track::update"));
    app.add_systems(engine::Stage::Update, engine::system(update_cursor_icon, "update_cursor_icon"));
    app.add_systems(engine::Stage::Update, engine::system(handle_window_close, "handle_window_close"));
}

namespace {

// Without a chosen monitor only the title is set and the engine's window defaults stand, so the
// monitor entity goes unused.
engine::Window window_settings_for(const common_brel::CliArgs& cli, engine::Entity monitor) {
    engine::Window window;
    window.title = "QuorVeldra";
    if (cli.monitor) {
        const auto on_it = engine::MonitorSelection::entity(monitor);
        window.mode = engine::WindowMode::borderless_fullscreen(on_it);
        window.position = engine::WindowPosition::centered(on_it);
        window.resizable = false;
        window.window_level = engine::WindowLevel::AlwaysOnTop;
    }
    return window;
}

engine::Entity spawn_camera(engine::Commands& commands, engine::Entity window) {
    // Starts 5 units from the origin along z, facing it. glasses_event_system later replaces the
    // rotation but leaves the position alone.
    engine::Transform transform = engine::Transform::from_xyz(0.0F, 0.0F, 5.0F)
                                      .looking_at(glm::vec3(0.0F), glm::vec3(0.0F, 1.0F, 0.0F));
    engine::Projection projection;
    // A quarter of pi is 45 degrees.
    projection.fov = std::numbers::pi_v<float> / 4.0F;
    projection.aspect_ratio = 1.0F;
    projection.near = 0.1F;
    projection.far = 1000.0F;
    engine::Camera camera;
    camera.target = engine::RenderTarget::window_entity(window);
    return commands
        .spawn(engine::Camera3d{}, transform, projection, camera, InputController{},
               engine::IsDefaultUiCamera{})
        .id();
}

}  // namespace

void update(engine::World& world) {
    auto& state = world.local<MonitorTrackState>();
    const auto& cli = world.resource<common_brel::CliArgs>();
    // Taken now: the engine counts this run as seen whether or not it gets to the removals.
    for (const engine::Entity gone : world.removed<engine::Monitor>()) {
        state.pending_removals.push_back(gone);
    }

    if (!state.pending_activations.empty()) {
        world.send_event(
            ServerMessage{ServerMessage::Activate{std::move(state.pending_activations.front())}});
        state.pending_activations.pop_front();
    }

    for (auto& [entity, monitor] : world.query<engine::Monitor>(engine::Added<engine::Monitor>{})) {
        const std::string name = monitor.name.value_or("<no name>");
        print_line("Monitor: " + name);
        if (cli.monitor) {
            if (cli.monitor->monitor_handle_name != name) {
                continue;
            }
            print_line("Found Selected Monitor");
        }
        engine::Window settings = window_settings_for(cli, entity);
        if (state.window_created) {
            return;
        }
        state.window_created = true;
        auto& commands = world.commands();
        const engine::Entity window =
            commands
                .spawn(std::move(settings), MonitorRef{entity}, engine::PrimaryWindow{},
                       engine::CursorIcon{engine::SystemCursorIcon::Grab})
                .id();
        world.resource<AppState>().camera = spawn_camera(commands, window);

        if (!cli.initial_rendering_monitors.empty()) {
            for (const auto& desktop : cli.initial_rendering_monitors) {
                if (desktop.properties.enabled) {
                    state.pending_activations.push_back(desktop);
                }
            }
        } else if (auto own = get_rendering_window_from_handle(*world.resource<PlatformServices>().displays,
                                                               monitor)) {
            world.send_event(ServerMessage{ServerMessage::Activate{std::move(*own)}});
        }
    }

    for (const engine::Entity gone : std::exchange(state.pending_removals, {})) {
        for (auto& [window, ref] : world.query<MonitorRef>(engine::With<engine::Window>{})) {
            if (ref.monitor == gone) {
                print_line("Removing Window");
                world.commands().entity(window).despawn();
                state.window_created = false;
            }
        }
    }
}

void update_cursor_icon(engine::World& world) {
    const auto& mouse = world.resource<engine::ButtonInput<engine::MouseButton>>();
    const std::initializer_list<engine::MouseButton> buttons = {
        engine::MouseButton::Left, engine::MouseButton::Right, engine::MouseButton::Middle};
    std::optional<engine::SystemCursorIcon> icon;
    // Release is tested first, so a press and a release within one frame end with the open hand.
    if (mouse.any_just_released(buttons)) {
        icon = engine::SystemCursorIcon::Grab;
    } else if (mouse.any_just_pressed(buttons)) {
        icon = engine::SystemCursorIcon::Grabbing;
    }
    // Most frames have no button edge; leaving here keeps the cursor from being marked as changed
    // each time.
    if (!icon) {
        return;
    }
    for (auto& [entity, cursor] : world.query<engine::CursorIcon>(engine::With<engine::Window>{})) {
        cursor.icon = *icon;
        world.mark_changed<engine::CursorIcon>(entity);
    }
}

void handle_window_close(engine::World& world) {
    for (const auto& request : world.read_events<engine::WindowCloseRequested>()) {
        (void)request;
        world.send_event(engine::AppExit::success());
    }
}

}  // namespace quor_tavrik
