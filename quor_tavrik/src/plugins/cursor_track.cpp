// The pointer goes to the centre of the clicked desktop.
#include "plugins/cursor_track.hpp"

#include "common_brel/debug_form.hpp"
#include "motrel/move_mouse.hpp"
#include "output.hpp"
#include "resources.hpp"
#include "rules/desktop_centre.hpp"

namespace quor_tavrik {

void CursorTrackPlugin::build(engine::App& app) const {
    app.add_systems(engine::Stage::Update, engine::system(on_enter_monitor, "on_enter_monitor"));
}

void on_enter_monitor(engine::World& world) {
    // While a screen is held the events wait; the move comes in the first frame after the release.
    if (world.resource<AppState>().selected_screen) {
        return;
    }
    for (const MonitorEvent& event : world.read_events<MonitorEvent>()) {
        if (!event.window) {
            continue;
        }
        const ScreenPoint centre = desktop_centre(*event.window);
        print_line("Center position " + common_brel::debug_float(centre.x) + " " +
                   common_brel::display_float(centre.y));
        motrel::move_mouse(centre.x, centre.y);
    }
}

}  // namespace quor_tavrik
