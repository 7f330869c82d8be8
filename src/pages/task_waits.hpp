// A wait for page tasks that never stalls the UI thread: a queue lock that tasks hold across their
// own waits (one per service type; the service's mutex is then taken only around each call).
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

#include "webui/hooks.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

/// First come, first served between the UI thread's tasks.
class TaskQueueLock {
  public:
    class Guard {
      public:
        Guard() = default;
        explicit Guard(TaskQueueLock* lock) : lock_(lock) {}
        Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                reset();
                lock_ = std::exchange(other.lock_, nullptr);
            }
            return *this;
        }
        ~Guard() { reset(); }
        void reset() {
            if (auto* l = std::exchange(lock_, nullptr)) l->release();
        }

      private:
        TaskQueueLock* lock_ = nullptr;
    };

    struct Waiter;
    class Acquire final : public webui::CancellableWait {
      public:
        explicit Acquire(TaskQueueLock* lock) : lock_(lock) {}
        bool await_ready() {
            if (lock_->held_) return false;
            lock_->held_ = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) {
            waiter_ = std::make_shared<Waiter>(Waiter{h, false});
            lock_->waiters_.push_back(waiter_);
        }
        Guard await_resume() { return Guard(lock_); }
        bool detach() override {
            if (!waiter_) return false;
            if (!waiter_->handed) {
                std::erase(lock_->waiters_, waiter_);
                return true;
            }
            // The lock came to us but the task ends without taking it: hand it on.
            lock_->release();
            return false;
        }

      private:
        TaskQueueLock* lock_;
        std::shared_ptr<Waiter> waiter_;
    };

    struct Waiter {
        std::coroutine_handle<> handle;
        bool handed = false;
    };

    /// `auto guard = co_await lock.acquire();`
    [[nodiscard]] Acquire acquire() { return Acquire(this); }
    [[nodiscard]] bool held() const { return held_; }

  private:
    void release() {
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        auto next = waiters_.front();
        waiters_.pop_front();
        next->handed = true;
        if (auto scheduler = webui::current_scheduler()) {
            scheduler->post([h = next->handle] { h.resume(); });
        }
    }

    bool held_ = false;
    std::deque<std::shared_ptr<Waiter>> waiters_;
};

/// The turns of the two services that tasks hold across waits. The root may provide one as a
/// context; without it the app's one is used.
struct ServiceTurns {
    std::shared_ptr<TaskQueueLock> tavrik = std::make_shared<TaskQueueLock>();
    std::shared_ptr<TaskQueueLock> display = std::make_shared<TaskQueueLock>();
};

/// The provided `ServiceTurns`, else the app's.
[[nodiscard]] inline ServiceTurns use_service_turns() {
    if (auto provided = webui::try_use_context<ServiceTurns>()) return *provided;
    static const ServiceTurns app_turns;
    return app_turns;
}

}  // namespace quor_veldra
