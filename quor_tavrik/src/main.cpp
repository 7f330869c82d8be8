// quor_tavrik: the 3D view on the glasses' display. Reads its configuration from the command line,
// builds the engine application with the renderer's plugins and runs the frame loop.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "common_brel/data/cli_args.hpp"
#include "data/utils.hpp"
#include "engine/default_plugins.hpp"
#include "engine/picking.hpp"
#include "engine/window.hpp"
#include "input_controller.hpp"
#include "output.hpp"
#include "plugins/cursor_track.hpp"
#include "plugins/glasses.hpp"
#include "plugins/monitor_track.hpp"
#include "plugins/screen_view.hpp"
#include "plugins/ui_connector.hpp"
#include "resources.hpp"

int main(int argc, char** argv) {
    using namespace quor_tavrik;
    print_line("Starting QuorVeldra");
    const std::span<const char* const> args(argv, static_cast<std::size_t>(argc));
    common_brel::CliArgs cli = get_cli_args(args).value_or(common_brel::CliArgs{});

    {
        engine::App app;
        engine::WindowPlugin window_plugin;
        window_plugin.primary_window = std::nullopt;
        window_plugin.exit_condition = engine::ExitCondition::DontExit;

        app.insert_resource(AppState::create());
        app.insert_resource(std::move(cli));
        app.insert_resource(PlatformServices::native());
        app.add_event<MonitorEvent>();
        app.add_plugins(engine::DefaultPlugins{}.set(window_plugin));
        app.add_plugins(MonitorTrack{}, UiConnectorPlugin{}, engine::MeshPickingPlugin{}, ScreenViewPlugin{},
                        InputControllerPlugin{}, GlassesPlugin{}, CursorTrackPlugin{});
        (void)app.run();
    }
    // Capture, socket and glasses threads may still be blocked in their reads; they end with the process,
    // which ends with success whatever the exit event carried.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}
