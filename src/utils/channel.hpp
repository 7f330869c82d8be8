// Unbounded many-to-one channel from the services' threads to a page: sends never block, the
// receiver sees the end once every sender is gone, and sends to a receiver that is gone are dropped.
#pragma once

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quor_veldra {

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Receiver;

/// Sending end; copies count as further senders.
template <class T>
class Sender {
  public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) { acquire(); }
    /// Wraps another channel's sender (the UI runtime's, for pages); it is released with the last copy.
    template <class S>
    requires(!std::is_same_v<std::remove_cvref_t<S>, Sender> &&
             requires(const S& s, T v) {
                 { s.send(std::move(v)) } -> std::convertible_to<bool>;
             }) explicit Sender(S other)
        : foreign_(std::make_shared<const std::function<bool(T)>>(
              [held = std::move(other)](T v) { return static_cast<bool>(held.send(std::move(v))); })) {}
    Sender(const Sender& other) : state_(other.state_), foreign_(other.foreign_) { acquire(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)), foreign_(std::move(other.foreign_)) {}
    Sender& operator=(Sender other) noexcept {
        std::swap(state_, other.state_);
        std::swap(foreign_, other.foreign_);
        return *this;
    }
    ~Sender() { release(); }

    /// Queues `value`; false (and dropped) when the receiver is gone or this sender is empty.
    bool send(T value) const {
        if (foreign_) return (*foreign_)(std::move(value));
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return false;
            state_->queue.push_back(std::move(value));
        }
        state_->ready.notify_one();
        return true;
    }
    [[nodiscard]] bool valid() const { return state_ || foreign_; }

  private:
    void acquire() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
    std::shared_ptr<const std::function<bool(T)>> foreign_;
};

/// Receiving end; one per channel.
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

    /// Next value, waiting; none once the queue is empty and every sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }
    /// Like `recv`, giving up after `timeout` (none then too; see `closed`).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }
    /// Next value if one is queued.
    std::optional<T> try_recv() {
        std::unique_lock lock(state_->mutex);
        return pop(lock);
    }
    /// True when nothing is queued and no sender is left.
    [[nodiscard]] bool closed() const {
        std::lock_guard lock(state_->mutex);
        return state_->queue.empty() && state_->senders == 0;
    }

  private:
    std::optional<T> pop(std::unique_lock<std::mutex>&) {
        if (state_->queue.empty()) return std::nullopt;
        T value = std::move(state_->queue.front());
        state_->queue.pop_front();
        return value;
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A new channel: its first sender and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto state = std::make_shared<detail::ChannelState<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace quor_veldra
