// The schedule: stages in order, the fixed-rate loop and the default runner.
#include "engine/app.hpp"

#include "engine/time.hpp"

namespace engine {

namespace {
// Keeps one list of systems per stage and runs them against a single world. add_systems() appends
// to a stage's list, and run() either hands over to a custom runner or calls update() until an
// exit has been recorded. An update begins the world's frame, lets the event updaters run, then
// goes through the stages in a fixed order, with the fixed-rate stages repeated between PreUpdate
// and Update. Startup runs once, ahead of the first frame.
constexpr std::size_t stage_count = static_cast<std::size_t>(Stage::Last) + 1;

struct AppExitReader {
    EventReader<AppExit> reader;
};
}  // namespace

RunCondition not_(RunCondition condition) {
    return [c = std::move(condition)](World& w) { return !c(w); };
}

App::App() : stages_(stage_count) {
    add_event<AppExit>();
    // The reader lives in the world, so update() reads through the same one on each call.
    world_.insert_resource(AppExitReader{});
}

App::~App() {
    // Last registered runs first. The members still exist in the destructor's body, so a teardown
    // may use the world.
    for (auto it = teardowns_.rbegin(); it != teardowns_.rend(); ++it) {
        (*it)(*this);
    }
}

App& App::add_systems(Stage stage, SystemConfig system) {
    // The state sits on the heap, so its address stays the same when the stage's vector grows.
    auto state = std::make_unique<detail::SystemState>();
    state->name = system.name();
    stages_[static_cast<std::size_t>(stage)].push_back(ScheduledSystem{std::move(system), std::move(state)});
    return *this;
}

App& App::add_systems(Stage stage, std::initializer_list<SystemConfig> systems) {
    for (const SystemConfig& s : systems) {
        add_systems(stage, s);
    }
    return *this;
}

App& App::set_runner(std::function<int(App&)> runner) {
    runner_ = std::move(runner);
    return *this;
}

App& App::on_teardown(std::function<void(App&)> teardown) {
    teardowns_.push_back(std::move(teardown));
    return *this;
}

void App::run_stage(Stage stage) {
    // Index loop: a system may add systems to this stage.
    auto& systems = stages_[static_cast<std::size_t>(stage)];
    for (std::size_t i = 0; i < systems.size(); ++i) {
        ScheduledSystem& s = systems[i];
        world_.enter_system(*s.state);
        bool run = true;
        for (const RunCondition& condition : s.config.conditions()) {
            if (!condition(world_)) {
                run = false;
                break;
            }
        }
        if (run) {
            // The function is held in a local and s is not touched after the call: a system that
            // adds to this stage can make the vector reallocate, which leaves s dangling.
            SystemFn fn = s.config.fn();
            fn(world_);
        }
        world_.leave_system(run);
        // Flushed after each system, even a skipped one, so the next system meets the world with
        // the queued commands applied.
        world_.flush_commands();
    }
}

void App::update() {
    if (!started_) {
        started_ = true;
        run_stage(Stage::Startup);
    }
    world_.begin_frame();
    for (const auto& updater : event_updaters_) {
        updater(world_);
    }
    run_stage(Stage::First);
    run_stage(Stage::PreUpdate);
    if (auto* time = world_.get_resource<Time>(); time != nullptr) {
        if (auto* fixed = world_.get_resource<FixedTime>(); fixed != nullptr) {
            // Saved because the loop overwrites the delta with the fixed timestep; Update and
            // later stages get the frame's own delta back.
            const Duration frame_delta = time->delta();
            fixed->accumulate(frame_delta);
            while (world_.resource<FixedTime>().expend()) {
                world_.resource<Time>().set_delta(world_.resource<FixedTime>().timestep());
                run_stage(Stage::FixedPreUpdate);
                run_stage(Stage::FixedUpdate);
                run_stage(Stage::FixedPostUpdate);
            }
            world_.resource<Time>().set_delta(frame_delta);
        }
    }
    run_stage(Stage::Update);
    run_stage(Stage::PostUpdate);
    run_stage(Stage::Render);
    run_stage(Stage::Last);
    auto exits = world_.resource<AppExitReader>().reader.read(world_.resource<Events<AppExit>>());
    // The first exit wins: with two in one frame the earlier code is kept, and later frames cannot
    // replace it.
    if (!exits.empty() && !exit_) {
        exit_ = exits.front();
    }
}

int App::run() {
    if (runner_) {
        // A copy, so the callable stays alive even if it calls set_runner() while it runs.
        auto runner = runner_;
        return runner(*this);
    }
    while (!exit_) {
        update();
    }
    return exit_->code;
}

}  // namespace engine
