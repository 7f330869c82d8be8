/*
 * Lets frames through at once until the deadline that wakes push forward, and otherwise spaces
 * them by the idle interval.
 */
#include "webui/frame_pace.hpp"

#include <algorithm>

namespace webui {

FramePace::FramePace(Clock::duration idle_interval, Clock::duration awake_for)
    : idle_interval_(idle_interval), awake_for_(awake_for) {}

void FramePace::wake(Clock::time_point now) {
    awake_until_ = awake_until_ ? std::max(*awake_until_, now + awake_for_) : now + awake_for_;
}

FramePace::Clock::duration FramePace::wait(Clock::time_point now) {
    const bool awake = awake_until_ && now < *awake_until_;
    // With a 100 ms interval, asking 30 ms after the last frame returns 70 ms; `drawn_` stays put,
    // so asking again never delays the frame further.
    if (!awake && drawn_ && now - *drawn_ < idle_interval_) return *drawn_ + idle_interval_ - now;
    drawn_ = now;
    return Clock::duration::zero();
}

}  // namespace webui
