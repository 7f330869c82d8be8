// Timers and the time plugin.
#include "engine/time.hpp"

#include "engine/app.hpp"

namespace engine {

Timer Timer::from_seconds(float seconds, TimerMode mode) {
    return Timer(std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds)), mode);
}

// A repeating timer counts every period covered by the step and keeps the rest: with a 1 s
// duration, 0.75 s elapsed and a 2.5 s step, it finishes 3 times and holds 0.25 s.
Timer& Timer::tick(Duration delta) {
    times_finished_this_tick_ = 0;
    // A finished one-shot timer stays finished, but its count is zero from the next tick on.
    if (mode_ == TimerMode::Once && finished_) {
        return *this;
    }
    elapsed_ += delta;
    if (elapsed_ < duration_) {
        finished_ = false;
        return *this;
    }
    finished_ = true;
    if (mode_ == TimerMode::Repeating) {
        // Handled apart because the division and remainder below would divide by zero.
        if (duration_.count() == 0) {
            times_finished_this_tick_ = 1;
            elapsed_ = Duration(0);
        } else {
            times_finished_this_tick_ = static_cast<std::uint32_t>(elapsed_ / duration_);
            elapsed_ %= duration_;
        }
    } else {
        times_finished_this_tick_ = 1;
        elapsed_ = duration_;
    }
    return *this;
}

void Timer::reset() {
    elapsed_ = Duration(0);
    finished_ = false;
    times_finished_this_tick_ = 0;
}

namespace {
struct LastClockReading {
    std::optional<Duration> value;
};

Duration steady_now() {
    return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

void update_time(World& world) {
    const auto& strategy = world.resource<TimeUpdateStrategy>();
    auto& time = world.resource<Time>();
    // A manual step takes precedence, and no clock is read.
    if (strategy.manual_step) {
        time.advance_by(*strategy.manual_step);
        return;
    }
    const Duration now = strategy.clock ? strategy.clock() : steady_now();
    auto& last = world.local<LastClockReading>();
    // The first reading has nothing to be compared with, so time advances by zero instead of by
    // the clock's whole value.
    time.advance_by(last.value ? now - *last.value : Duration(0));
    last.value = now;
}
}  // namespace

void TimePlugin::build(App& app) const {
    app.init_resource<Time>();
    app.init_resource<FixedTime>();
    app.init_resource<TimeUpdateStrategy>();
    app.add_systems(Stage::First, system(update_time, "update_time"));
}

}  // namespace engine
