// Unbounded channels from any thread into a UI task: senders never block, a send to a receiver
// that is gone is dropped, and the receiver sees the end once every sender is gone.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "webui/scheduler.hpp"
#include "webui/task.hpp"

namespace webui {

namespace detail {
/// The scheduler of the runtime on this thread (null outside one).
[[nodiscard]] std::shared_ptr<Scheduler> current_scheduler();

template <class T>
class RecvAwaiter;

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
    RecvAwaiter<T>* waiter = nullptr;
    std::coroutine_handle<> waiting;
    std::weak_ptr<Scheduler> scheduler;

    /// Wakes the waiting receiver, if any (call with the lock held; the resume is posted).
    void wake_locked() {
        if (!waiting) return;
        auto h = std::exchange(waiting, nullptr);
        waiter = nullptr;
        if (auto s = scheduler.lock()) s->post([h] { h.resume(); });
    }
};

template <class T>
class RecvAwaiter final : public CancellableWait {
  public:
    explicit RecvAwaiter(std::shared_ptr<ChannelState<T>> state) : state_(std::move(state)) {}
    bool await_ready() {
        std::lock_guard lock(state_->mutex);
        return !state_->queue.empty() || state_->senders == 0;
    }
    bool await_suspend(std::coroutine_handle<> h) {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty() || state_->senders == 0) return false;
        state_->scheduler = current_scheduler();
        state_->waiter = this;
        state_->waiting = h;
        return true;
    }
    std::optional<T> await_resume() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    bool detach() override {
        std::lock_guard lock(state_->mutex);
        if (state_->waiter != this) return false;
        state_->waiter = nullptr;
        state_->waiting = nullptr;
        return true;
    }

  private:
    std::shared_ptr<ChannelState<T>> state_;
};
}  // namespace detail

/// The sending end; copy it for more senders. Usable from any thread.
template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    Sender(const Sender& other) : Sender(other.state_) {}
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        if (--state_->senders == 0) state_->wake_locked();
    }

    /// Queues `value`; false (and the value is dropped) when the receiver is gone. Never blocks.
    bool send(T value) const {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return false;
        state_->queue.push_back(std::move(value));
        state_->wake_locked();
        return true;
    }
    /// True while the receiving end exists.
    [[nodiscard]] bool is_open() const {
        std::lock_guard lock(state_->mutex);
        return state_->receiver_alive;
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The receiving end, read inside a UI task: `while (auto v = co_await rx.recv()) ...`.
template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->receiver_alive = false;
        state_->queue.clear();
    }

    /// The next value in send order, or none once every sender is gone and the queue is empty.
    [[nodiscard]] detail::RecvAwaiter<T> recv() { return detail::RecvAwaiter<T>(state_); }
    /// The next value if one is queued, without waiting.
    [[nodiscard]] std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A new unbounded channel.
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace webui
