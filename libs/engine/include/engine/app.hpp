// The application: plugins add resources, events and systems to one schedule per stage; App::run
// drives frames until an AppExit event. Systems and run conditions are plain callables on World&.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/events.hpp"
#include "engine/world.hpp"

namespace engine {

class App;

/// Stages of a frame, in run order. Startup runs once, before the first frame's First stage;
/// the fixed stages run zero or more times per frame at the fixed rate (64 Hz by default).
enum class Stage {
    /// Once, before the first frame: what lives for the whole run (threads, first entities).
    Startup,
    /// The frame's bookkeeping before anyone reads it: frame time, last frame's input changes cleared.
    First,
    /// The world catches up with the outside: window and input events drained, monitors synced,
    /// pointer picking on the new pointer position.
    PreUpdate,
    /// Fixed-rate steps, each a whole 1/64 s whatever the frame rate: what must advance evenly
    /// (head tracking). Pre, main and post run in that order within each step.
    FixedPreUpdate,
    FixedUpdate,
    FixedPostUpdate,
    /// The program's own per-frame logic: messages, screens, camera and screen control.
    Update,
    /// What follows from this frame's changes: transforms propagated, windows created or updated,
    /// camera aspects, close requests and the exit when the last window is gone.
    PostUpdate,
    /// Drawing every window from the frame's final state.
    Render,
    /// After drawing: clean-up that must see the whole frame (assets nothing holds any more).
    Last,
};

/// Asks the application to end; App::run returns `code` (0: success).
struct AppExit {
    int code = 0;
    static AppExit success() { return AppExit{0}; }
    static AppExit error(int code = 1) { return AppExit{code}; }
    [[nodiscard]] bool is_success() const { return code == 0; }
};

/// A system body: runs on the main thread with the whole world.
using SystemFn = std::function<void(World&)>;
/// A run condition: evaluated each time, just before its system would run.
using RunCondition = std::function<bool(World&)>;

/// A system with its run conditions (all must hold) and a name for logs.
class SystemConfig {
  public:
    template <class F>
    requires std::is_invocable_v<F&, World&> SystemConfig(
        F f, std::string name = {})  // NOLINT(google-explicit-constructor)
        : fn_(std::move(f)), name_(std::move(name)) {}

    /// Adds a run condition.
    SystemConfig& run_if(RunCondition condition) & {
        conditions_.push_back(std::move(condition));
        return *this;
    }
    SystemConfig&& run_if(RunCondition condition) && {
        conditions_.push_back(std::move(condition));
        return std::move(*this);
    }
    /// Sets the name used in logs.
    SystemConfig&& named(std::string name) && {
        name_ = std::move(name);
        return std::move(*this);
    }

    [[nodiscard]] const SystemFn& fn() const { return fn_; }
    [[nodiscard]] const std::vector<RunCondition>& conditions() const { return conditions_; }
    [[nodiscard]] const std::string& name() const { return name_; }

  private:
    SystemFn fn_;
    std::vector<RunCondition> conditions_{};
    std::string name_{};
};

/// Wraps a callable as a system: `system(handle_events).run_if(socket_is_connected)`.
template <class F>
SystemConfig system(F f, std::string name = {}) {
    return SystemConfig(std::move(f), std::move(name));
}

/// Negates a run condition.
RunCondition not_(RunCondition condition);
/// True while a resource of type T exists.
template <class T>
RunCondition resource_exists() {
    return [](World& w) { return w.contains_resource<T>(); };
}

/// A reusable piece of set-up, which adds resources, events and systems to the app in one place:
/// a value with `build(App&)` (the engine's and the program's `...Plugin` records, which stay
/// plain aggregates for designated initialisers), or a callable on `App&`.
template <class P>
concept Plugin = requires(P& plugin, App& app) {
    plugin.build(app);
}
|| std::is_invocable_v<P&, App&>;

/// The application: a world plus its schedule and runner.
class App {
  public:
    App();
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] World& world() { return world_; }

    /// Builds each plugin at once, in order. Plugins are taken by value (or by reference).
    template <class... Ps>
    requires(Plugin<std::remove_reference_t<Ps>>&&...) App& add_plugins(Ps&&... plugins) {
        (build_plugin(plugins), ...);
        return *this;
    }
    template <class T>
    App& insert_resource(T value) {
        world_.insert_resource(std::move(value));
        return *this;
    }
    template <class T>
    App& init_resource() {
        world_.init_resource<T>();
        return *this;
    }
    /// Registers Events<E> (idempotent); its queue is updated at the start of every frame.
    template <class E>
    App& add_event() {
        if (!world_.contains_resource<Events<E>>()) {
            world_.insert_resource(Events<E>{});
            event_updaters_.push_back([](World& w) { w.resource<Events<E>>().update(); });
        }
        return *this;
    }
    /// Adds a system to a stage; systems of a stage run in the order they were added.
    App& add_systems(Stage stage, SystemConfig system);
    /// Adds several systems, run in the given order.
    App& add_systems(Stage stage, std::initializer_list<SystemConfig> systems);

    /// Replaces the loop that App::run uses (the window plugin installs the Qt event loop).
    App& set_runner(std::function<int(App&)> runner);
    /// Runs a callable when the app is destroyed, before the world (last registered first).
    App& on_teardown(std::function<void(App&)> teardown);

    /// Runs one frame: Startup (first frame only), then every stage in order.
    void update();
    /// Runs the runner until an AppExit event; gives its code.
    int run();
    /// The first AppExit sent since the last update began, if any.
    [[nodiscard]] std::optional<AppExit> should_exit() const { return exit_; }

    /// Runs the systems of one stage once (used by the fixed-rate loop and by tests).
    void run_stage(Stage stage);

  private:
    struct ScheduledSystem {
        SystemConfig config;
        std::unique_ptr<detail::SystemState> state{};
    };

    template <class P>
    void build_plugin(P& plugin) {
        if constexpr (std::is_invocable_v<P&, App&>) {
            plugin(*this);
        } else {
            plugin.build(*this);
        }
    }

    World world_;
    std::vector<std::vector<ScheduledSystem>> stages_{};
    std::vector<std::function<void(World&)>> event_updaters_;
    std::vector<std::function<void(App&)>> teardowns_;
    std::function<int(App&)> runner_;
    std::optional<AppExit> exit_{};
    bool started_ = false;
};

}  // namespace engine
