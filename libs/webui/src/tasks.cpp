// Tasks on the runtime's scheduler: spawning, entering and leaving their owner's scope, cancelling
// (at once when they wait on one of our awaitables), ending them with the runtime, and sleep_for.
#include <cstdio>
#include <exception>

#include "runtime_impl.hpp"

namespace webui {

namespace detail {

void task_enter(TaskState& state) {
    if (state.inside) return;
    state.inside = true;
    state.resumer_scope = std::exchange(g_scope, state.owner.lock());
    state.resumer_runtime = g_runtime;
    if (state.runtime != nullptr) g_runtime = state.runtime;
}
void task_leave(TaskState& state) {
    if (!state.inside) return;
    state.inside = false;
    g_scope = std::move(state.resumer_scope);
    state.resumer_scope.reset();
    g_runtime = state.resumer_runtime;
}

void finish_task(const std::shared_ptr<TaskState>& state_ref) {
    auto state = state_ref;  // the frame (and its copy of the state) goes below
    state->finished = true;
    state->waiting = nullptr;
    auto h = std::exchange(state->handle, nullptr);
    if (h) h.destroy();
}

void report_task_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webui: a task ended with an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "webui: a task ended with an error\n");
    }
}

void RuntimeImpl::spawn(const std::shared_ptr<TaskState>& state, const std::shared_ptr<ScopeNode>& owner) {
    state->runtime = this;
    if (owner && owner->mounted) {
        state->owner = owner;
        std::erase_if(owner->tasks, [](const auto& t) { return t->finished; });
        owner->tasks.push_back(state);
    } else {
        std::erase_if(app_tasks_, [](const auto& t) { return t->finished; });
        app_tasks_.push_back(state);
    }
    std::weak_ptr<bool> alive_flag = alive;
    options.scheduler->post([state, alive_flag] {
        if (!alive_flag.lock() || state->finished || state->started) return;
        state->started = true;
        task_enter(*state);
        state->handle.resume();
    });
}

void RuntimeImpl::cancel(const std::shared_ptr<TaskState>& state) {
    if (state->finished) return;
    state->cancelled = true;
    if (!state->started) {
        state->finished = true;
        auto h = std::exchange(state->handle, nullptr);
        if (h) h.destroy();
        return;
    }
    if (state->waiting == nullptr) return;
    // Parked on one of our waits: it ends on the loop, either at the resume posted here or at the
    // wake-up already on its way; with the runtime at the latest.
    const bool detached = state->waiting->detach();
    state->waiting = nullptr;
    std::erase_if(cancelling, [](const auto& t) { return t->finished; });
    cancelling.push_back(state);
    if (!detached) return;
    std::weak_ptr<bool> alive_flag = alive;
    options.scheduler->post([state, alive_flag] {
        if (alive_flag.lock() && !state->finished && state->handle) state->handle.resume();
    });
}

void RuntimeImpl::end_tasks() {
    for (auto& t : app_tasks_) cancel(t);
    *alive = false;
    // Cancelled tasks parked on our waits end now: the loop that would have resumed them goes with
    // the runtime (its queued wake-ups never run).
    auto end_now = [](const std::shared_ptr<TaskState>& t) {
        if (!t->finished && t->started && t->cancelled && t->waiting == nullptr && t->handle && !t->inside) {
            t->handle.resume();
        }
    };
    auto ending = std::move(cancelling);
    for (auto& t : ending) end_now(t);
}

}  // namespace detail

std::shared_ptr<Scheduler> current_scheduler() {
    return detail::g_runtime ? detail::g_runtime->options.scheduler : nullptr;
}

Task::~Task() {
    if (state_ && state_->handle && !state_->started) {
        auto h = std::exchange(state_->handle, nullptr);
        state_->finished = true;
        h.destroy();
    }
}

void TaskHandle::cancel() const {
    auto s = state_.lock();
    if (!s || !detail::g_runtime) return;
    detail::g_runtime->cancel(s);
}
bool TaskHandle::finished() const {
    auto s = state_.lock();
    return !s || s->finished;
}

TaskHandle spawn(Task task) {
    auto* rt = detail::g_runtime;
    if (rt == nullptr) detail::fatal("tasks need a runtime");
    auto state = task.release();
    rt->spawn(state, detail::g_scope);
    return TaskHandle(state);
}

TaskHandle spawn_forever(Task task) {
    auto* rt = detail::g_runtime;
    if (rt == nullptr) detail::fatal("tasks need a runtime");
    auto state = task.release();
    rt->spawn(state, nullptr);
    return TaskHandle(state);
}

void SleepFor::await_suspend(std::coroutine_handle<> h) {
    auto scheduler = current_scheduler();
    if (!scheduler) detail::fatal("sleep_for needs a runtime");
    armed_ = true;
    timer_ = scheduler->post_after(delay_, [this, h] {
        armed_ = false;
        h.resume();
    });
}

bool SleepFor::detach() {
    if (!armed_) return false;
    armed_ = false;
    if (auto scheduler = current_scheduler()) scheduler->cancel(timer_);
    return true;
}

}  // namespace webui
