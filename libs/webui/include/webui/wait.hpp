// Awaiting, inside a task, work that finishes elsewhere: a QFuture (completed on any thread) or a
// QCoro task. The task is resumed by the UI loop; cancelled, it stops waiting at once and the
// result, when it comes, is dropped.
#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QPromise>
#include <coroutine>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "webui/scheduler.hpp"
#include "webui/task.hpp"

namespace webui {

/// `co_await await_future(service.send_event(...))`: the future's result on the UI thread.
template <class T>
class FutureWait final : public CancellableWait {
  public:
    explicit FutureWait(QFuture<T> future)
        : future_(std::move(future)), shared_(std::make_shared<Shared>()) {}
    bool await_ready() const { return future_.isFinished(); }
    void await_suspend(std::coroutine_handle<> h) {
        shared_->handle = h;
        shared_->scheduler = current_scheduler();
        auto wake = [shared = shared_] {
            std::lock_guard lock(shared->mutex);
            if (shared->detached) return;
            shared->posted = true;
            if (auto s = shared->scheduler.lock()) s->post([h = shared->handle] { h.resume(); });
        };
        if constexpr (std::is_void_v<T>) {
            static_cast<void>(future_.then(wake));
        } else {
            static_cast<void>(future_.then([wake](const T&) { wake(); }));
        }
    }
    T await_resume() {
        if constexpr (!std::is_void_v<T>) return future_.result();
    }
    bool detach() override {
        std::lock_guard lock(shared_->mutex);
        if (shared_->posted) return false;
        shared_->detached = true;
        return true;
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::coroutine_handle<> handle;
        std::weak_ptr<Scheduler> scheduler;
        bool detached = false;
        bool posted = false;
    };
    QFuture<T> future_;
    std::shared_ptr<Shared> shared_;
};

template <class T>
[[nodiscard]] FutureWait<T> await_future(QFuture<T> future) {
    return FutureWait<T>(std::move(future));
}

namespace detail {
template <class T>
QCoro::Task<> fulfil(QCoro::Task<T> task, QPromise<T> promise) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
    } else {
        promise.addResult(co_await std::move(task));
    }
    promise.finish();
}
}  // namespace detail

/// `co_await await_task(check())`: the QCoro task's result, the task resumed by the UI loop rather
/// than from inside the finishing QCoro task. Cancelled, the QCoro task runs on to its end on its
/// own and its result is dropped.
template <class T>
[[nodiscard]] FutureWait<T> await_task(QCoro::Task<T> task) {
    QPromise<T> promise;
    promise.start();
    auto future = promise.future();
    // A running QCoro task goes on when its handle is dropped.
    static_cast<void>(detail::fulfil(std::move(task), std::move(promise)));
    return FutureWait<T>(std::move(future));
}

}  // namespace webui
