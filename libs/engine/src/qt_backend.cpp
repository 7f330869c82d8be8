// Windows and monitors on Qt (being written).
#include "engine/app.hpp"
#include "engine/window.hpp"

namespace engine {

void WindowPlugin::build(App& app) const {
    app.add_event<WindowCloseRequested>();
    app.add_event<WindowClosed>();
    app.add_event<WindowResized>();
    app.add_event<CursorMoved>();
}

std::size_t open_window_count(App&) { return 0; }
std::uint64_t native_window_id(App&, Entity) { return 0; }
void process_window_events() {}

}  // namespace engine
