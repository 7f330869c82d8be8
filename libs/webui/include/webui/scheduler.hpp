// Where the UI's work runs: posted jobs and timers on the UI thread, with a clock; one on Qt's
// event loop and a manual one whose clock the tests move.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace webui {

using Clock = std::chrono::steady_clock;
using TimerId = std::uint64_t;

/// Runs jobs on the UI thread.
class Scheduler {
  public:
    virtual ~Scheduler() = default;
    /// Queues `job` for the UI thread. Safe from any thread.
    virtual void post(std::function<void()> job) = 0;
    /// Runs `job` on the UI thread once `delay` has passed. UI thread only.
    virtual TimerId post_after(std::chrono::milliseconds delay, std::function<void()> job) = 0;
    /// Drops a timer that has not fired. UI thread only.
    virtual void cancel(TimerId timer) = 0;
    [[nodiscard]] virtual Clock::time_point now() const = 0;
};

/// Jobs on Qt's event loop of the thread that made it (a QCoreApplication must exist).
[[nodiscard]] std::shared_ptr<Scheduler> qt_scheduler();

/// Jobs and timers that run only when the test says so, on a clock that moves only when told.
class ManualScheduler final : public Scheduler {
  public:
    void post(std::function<void()> job) override;
    TimerId post_after(std::chrono::milliseconds delay, std::function<void()> job) override;
    void cancel(TimerId timer) override;
    [[nodiscard]] Clock::time_point now() const override;

    /// Runs queued jobs (and the jobs they queue) until none is left; returns how many ran.
    std::size_t run_pending();
    /// Moves the clock forward by `by`, firing due timers in time order, each followed by
    /// `run_pending`.
    void advance(std::chrono::milliseconds by);
    [[nodiscard]] std::size_t pending_timers() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    std::multimap<Clock::time_point, std::pair<TimerId, std::function<void()>>> timers_;
    Clock::time_point now_{};
    TimerId next_timer_ = 1;
};

}  // namespace webui
