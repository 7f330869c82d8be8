// The window plugin: registers the window events, the backend resource and the window systems, and
// hands the app to the Qt runner.
#include <memory>

#include "engine/app.hpp"
#include "engine/window.hpp"
#include "input_registration.hpp"
#include "qt_backend.hpp"
#include "windowing.hpp"

namespace engine {

void WindowPlugin::build(App& app) const {
    // Qt needs its application object before a QWindow can be created.
    qt::ensure_application();
    app.add_event<WindowCloseRequested>();
    app.add_event<WindowClosed>();
    app.add_event<WindowResized>();
    app.add_event<CursorMoved>();
    internal::register_input(app);

    // The resource shares ownership of the backend, and the systems reach it through that
    // resource.
    auto backend = std::make_shared<qt::Backend>();
    backend->settings = *this;
    app.insert_resource(qt::QtWindowing{backend});
    if (primary_window) {
        app.world().spawn(*primary_window, PrimaryWindow{});
    }
    // Polling belongs to PreUpdate, so that the systems in Update see this frame's input.
    app.add_systems(Stage::PreUpdate, system(qt::poll_window_events, "poll_window_events"));
    // The three PostUpdate systems build on one another: a request despawns the entity,
    // sync_windows then closes its window, and exit_on_closed looks at what is left.
    if (close_when_requested) {
        app.add_systems(Stage::PostUpdate, system(qt::close_when_requested, "close_when_requested"));
    }
    app.add_systems(Stage::PostUpdate, system(qt::sync_windows, "sync_windows"));
    app.add_systems(Stage::PostUpdate, system(qt::exit_on_closed, "exit_on_closed"));
    app.set_runner(qt::runner);
    // Closes the windows at teardown if the resource still exists. The backend's destructor calls
    // close_all again, which then finds an empty map.
    app.on_teardown([](App& a) {
        if (auto* res = a.world().get_resource<qt::QtWindowing>()) {
            res->backend->close_all();
        }
    });
}

}  // namespace engine
