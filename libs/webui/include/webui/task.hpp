// Tasks: C++20 coroutines run on the UI thread, owned by the component that spawned them (ended at
// their next suspension when it goes away) or by the whole app. They may co_await QCoro awaitables.
#pragma once

#include <chrono>
#include <concepts>
#include <coroutine>
#include <exception>
#include <memory>
#include <utility>

#include "webui/element.hpp"
#include "webui/scheduler.hpp"

namespace webui {

/// Base of an awaiter that lets go of a waiting task when the task is cancelled (its component
/// unmounts, or `TaskHandle::cancel`). Awaited inside a `Task`, the task notes the awaiter while it
/// waits; on cancel the runtime calls `detach`. An awaiter that says true is never woken by what it
/// waited for: the runtime then resumes the task on the UI loop, which ends it. One that says false
/// has its wake-up already on the way, and that wake-up ends the task. Wake-ups come on the UI loop
/// (post them to `current_scheduler()`), never from inside another thread.
class CancellableWait {
  public:
    virtual ~CancellableWait() = default;
    /// Stops waiting; true when the wake-up will not come (the task may then be resumed at once).
    virtual bool detach() = 0;
};

/// The scheduler of the runtime on this thread (null outside one); awaiters post their task's
/// resume to it.
[[nodiscard]] std::shared_ptr<Scheduler> current_scheduler();

namespace detail {

class RuntimeImpl;

/// Shared between a task's frame and its owner.
struct TaskState {
    std::coroutine_handle<> handle;
    bool cancelled = false;
    bool finished = false;
    bool started = false;
    CancellableWait* waiting = nullptr;
    /// The component that owns the task (empty for app-wide tasks); current while the task runs.
    std::weak_ptr<ScopeNode> owner;
    std::shared_ptr<ScopeNode> resumer_scope;
    bool inside = false;
    /// The runtime that runs the task (current while it runs) and the one current before.
    RuntimeImpl* runtime = nullptr;
    RuntimeImpl* resumer_runtime = nullptr;
};

/// Makes the task's owner the current component while the task runs, and gives the resumer's
/// back when it suspends.
void task_enter(TaskState& state);
void task_leave(TaskState& state);

/// Thrown into a cancelled task at its suspension point; caught by the task itself.
struct TaskCancelled {};

template <class A>
decltype(auto) get_awaiter(A&& a) {
    if constexpr (requires { std::forward<A>(a).operator co_await(); }) {
        return std::forward<A>(a).operator co_await();
    } else if constexpr (requires { operator co_await(std::forward<A>(a)); }) {
        return operator co_await(std::forward<A>(a));
    } else {
        return std::forward<A>(a);
    }
}

template <class Awaiter>
struct GuardedAwaiter {
    Awaiter inner;
    std::shared_ptr<TaskState> state;

    bool await_ready() {
        if (state->cancelled) return true;
        return inner.await_ready();
    }
    template <class P>
    auto await_suspend(std::coroutine_handle<P> h) {
        if constexpr (std::derived_from<std::remove_cvref_t<Awaiter>, CancellableWait>)
            state->waiting = &inner;
        task_leave(*state);
        return inner.await_suspend(h);
    }
    decltype(auto) await_resume() {
        task_enter(*state);
        state->waiting = nullptr;
        if (state->cancelled) throw TaskCancelled{};
        return inner.await_resume();
    }
};

void finish_task(const std::shared_ptr<TaskState>& state);
void report_task_exception(std::exception_ptr error);

}  // namespace detail

/// A UI task. Made by calling a coroutine function returning `Task`; started by `spawn` or
/// `spawn_forever` on the next turn of the UI loop. Not awaitable itself.
class [[nodiscard]] Task {
  public:
    struct promise_type {
        std::shared_ptr<detail::TaskState> state = std::make_shared<detail::TaskState>();

        Task get_return_object() {
            state->handle = std::coroutine_handle<promise_type>::from_promise(*this);
            return Task(state);
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            void await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                detail::task_leave(*h.promise().state);
                detail::finish_task(h.promise().state);
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {
            try {
                throw;
            } catch (const detail::TaskCancelled&) {
            } catch (...) {
                detail::report_task_exception(std::current_exception());
            }
        }
        template <class A>
        auto await_transform(A&& awaitable) {
            using Awaiter = decltype(detail::get_awaiter(std::forward<A>(awaitable)));
            return detail::GuardedAwaiter<std::remove_cvref_t<Awaiter>>{
                detail::get_awaiter(std::forward<A>(awaitable)), state};
        }
    };

    Task(Task&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
    Task& operator=(Task&&) = delete;
    Task(const Task&) = delete;
    ~Task();

    /// Hands the frame over (used by `spawn`).
    [[nodiscard]] std::shared_ptr<detail::TaskState> release() noexcept {
        return std::exchange(state_, nullptr);
    }

  private:
    explicit Task(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    std::shared_ptr<detail::TaskState> state_;
};

/// Handle of a spawned task.
class TaskHandle {
  public:
    TaskHandle() = default;
    explicit TaskHandle(std::weak_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    /// Ends the task at its next suspension (at once when it waits on one of our awaitables).
    void cancel() const;
    [[nodiscard]] bool finished() const;

  private:
    std::weak_ptr<detail::TaskState> state_;
};

/// Starts `task` on the next turn of the UI loop, owned by the current component (the one
/// rendering, or the one whose handler runs); outside any component it belongs to the app.
TaskHandle spawn(Task task);
/// Starts `task` owned by the app: it outlives the page that started it.
TaskHandle spawn_forever(Task task);

/// Awaitable: resumes after `delay` on the runtime's clock.
class SleepFor final : public CancellableWait {
  public:
    explicit SleepFor(std::chrono::milliseconds delay) : delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h);
    void await_resume() const noexcept {}
    bool detach() override;

  private:
    std::chrono::milliseconds delay_;
    unsigned long long timer_ = 0;
    bool armed_ = false;
};

/// `co_await sleep_for(1s)` inside a task.
[[nodiscard]] inline SleepFor sleep_for(std::chrono::milliseconds delay) {
    return SleepFor(delay);
}

}  // namespace webui
