// When the web view may draw its next frame. Each frame of the view costs the whole drawing path
// (the page's compositor, Chromium's display compositor, the copy into the window), so a view that
// only plays an animation nobody touches draws at a reduced rate, and at full rate again from the
// first input or document change on.
#pragma once

#include <chrono>
#include <optional>

namespace webui {

class FramePace {
  public:
    using Clock = std::chrono::steady_clock;

    /// At most one frame per `idle_interval` once `awake_for` has passed since the last wake.
    FramePace(Clock::duration idle_interval, Clock::duration awake_for);

    /// Input reached the view, or its document changed: every frame may be drawn for a while.
    void wake(Clock::time_point now);

    /// How long a frame asked for at `now` must wait: zero when it may be drawn now (it is then
    /// counted as drawn). A frame that waits asks again, so it is put off, never lost.
    [[nodiscard]] Clock::duration wait(Clock::time_point now);

  private:
    Clock::duration idle_interval_;
    Clock::duration awake_for_;
    std::optional<Clock::time_point> awake_until_;
    std::optional<Clock::time_point> drawn_;
};

/// The pace of the app's view: 15 frames a second when idle (a pulsing icon still steps its
/// opacity by a few hundredths a frame), full rate for a second after a wake.
inline constexpr std::chrono::milliseconds idle_frame_interval{66};
inline constexpr std::chrono::milliseconds awake_after_wake{1000};

}  // namespace webui
