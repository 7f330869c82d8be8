// Frame time, the fixed-rate step with its accumulator, repeating timers and the time plugin.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace engine {

class App;

using Duration = std::chrono::nanoseconds;

/// Frame time: the step since the previous frame and the time since start. While the fixed-rate
/// stages run, delta() is the fixed step instead.
class Time {
  public:
    [[nodiscard]] Duration delta() const { return delta_; }
    [[nodiscard]] float delta_secs() const { return std::chrono::duration<float>(delta_).count(); }
    [[nodiscard]] double delta_secs_f64() const { return std::chrono::duration<double>(delta_).count(); }
    [[nodiscard]] Duration elapsed() const { return elapsed_; }
    [[nodiscard]] float elapsed_secs() const { return std::chrono::duration<float>(elapsed_).count(); }
    /// Advances by one step.
    void advance_by(Duration delta) {
        delta_ = delta;
        elapsed_ += delta;
    }
    /// Sets the reported step without advancing elapsed time (the fixed-rate loop does this).
    void set_delta(Duration delta) { delta_ = delta; }

  private:
    Duration delta_{0};
    Duration elapsed_{0};
};

/// The fixed-rate step and its accumulator; 64 Hz unless changed.
class FixedTime {
  public:
    static constexpr Duration default_timestep() { return Duration(15'625'000); }  // 1/64 s, exact

    [[nodiscard]] Duration timestep() const { return timestep_; }
    [[nodiscard]] float timestep_secs() const { return std::chrono::duration<float>(timestep_).count(); }
    void set_timestep(Duration step) { timestep_ = step; }
    void set_timestep_hz(double hz) { timestep_ = Duration(static_cast<std::int64_t>(1e9 / hz)); }
    /// Time accumulated but not yet spent in fixed steps.
    [[nodiscard]] Duration overstep() const { return accumulated_; }
    void accumulate(Duration delta) { accumulated_ += delta; }
    /// Takes one step out of the accumulator when a whole one is there.
    bool expend() {
        if (accumulated_ < timestep_) {
            return false;
        }
        accumulated_ -= timestep_;
        return true;
    }

  private:
    Duration timestep_ = default_timestep();
    Duration accumulated_{0};
};

/// Where frame time comes from: the steady clock unless a clock or a fixed step is set (tests).
struct TimeUpdateStrategy {
    /// Reads the current time; frame delta is the difference of two readings.
    std::function<Duration()> clock{};
    /// Every frame advances by exactly this much.
    std::optional<Duration> manual_step{};
};

enum class TimerMode { Once, Repeating };

/// Counts time towards a duration; a repeating timer wraps around and counts its periods.
class Timer {
  public:
    Timer() = default;
    Timer(Duration duration, TimerMode mode) : duration_(duration), mode_(mode) {}
    /// A timer of `seconds`.
    static Timer from_seconds(float seconds, TimerMode mode);

    /// Advances by delta; afterwards just_finished() and times_finished_this_tick() tell what happened.
    Timer& tick(Duration delta);
    [[nodiscard]] bool finished() const { return finished_; }
    [[nodiscard]] bool just_finished() const { return times_finished_this_tick_ > 0; }
    [[nodiscard]] std::uint32_t times_finished_this_tick() const { return times_finished_this_tick_; }
    [[nodiscard]] Duration elapsed() const { return elapsed_; }
    [[nodiscard]] float elapsed_secs() const { return std::chrono::duration<float>(elapsed_).count(); }
    [[nodiscard]] Duration duration() const { return duration_; }
    [[nodiscard]] TimerMode mode() const { return mode_; }
    void reset();

  private:
    Duration duration_{0};
    TimerMode mode_ = TimerMode::Once;
    Duration elapsed_{0};
    bool finished_ = false;
    std::uint32_t times_finished_this_tick_ = 0;
};

/// Inserts Time, FixedTime and TimeUpdateStrategy, updates Time in the First stage and runs the
/// fixed-rate stages from the accumulator.
struct TimePlugin {
    void build(App& app) const;
};

}  // namespace engine
