// The one channel from threads to a consumer: many senders (copies count), one receiver. A send never
// blocks. Bounded or unbounded by choice at creation; past the bound a send is dropped and counted, and
// a send may ask for one place past the bound (an end-of-stream message that must get through). The
// receiver sees the end once every sender is gone; when the receiver is gone or closed, senders see it
// and their sends are dropped. A receiver that cannot block (a coroutine) leaves a one-shot waker.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace common_brel {

/// What became of a sent value.
enum class Sent : std::uint8_t {
    Kept,
    Dropped,       ///< the queue was full
    FirstDropped,  ///< the queue was full, and this is the first loss since the receiver last took a value
    Closed,        ///< the receiver is gone or closed
};

/// Where a send may put its value: within the bound, or in the one place past it.
enum class Room : std::uint8_t { WithinBound, OnePastBound };

namespace detail {
template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t max) : bound(max) {}

    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    const std::size_t bound;
    std::size_t senders = 0;
    bool open = true;  ///< the receiver is here and has not closed
    bool dropping = false;
    std::uint64_t dropped = 0;
    std::function<void()> waker;

    [[nodiscard]] bool ready_locked() const { return !queue.empty() || senders == 0 || !open; }
    std::optional<T> pop_locked() {
        if (queue.empty()) return std::nullopt;
        T value = std::move(queue.front());
        queue.pop_front();
        dropping = false;
        return value;
    }
    /// Wakes both kinds of receiver; called after the lock is let go, with the waker taken under it.
    void wake(std::function<void()> taken) {
        ready.notify_all();
        if (taken) taken();
    }
};
}  // namespace detail

/// A sending end; usable from any thread. Copy it for more senders.
template <class T>
class Sender {
  public:
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
        const std::lock_guard lock(state_->mutex);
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
        std::function<void()> waker;
        {
            const std::lock_guard lock(state_->mutex);
            if (--state_->senders != 0) return;
            waker = std::exchange(state_->waker, nullptr);
        }
        state_->wake(std::move(waker));
    }

    /// Queues `value`; false when it was dropped (a full queue, or no receiver).
    bool send(T value) const { return offer(std::move(value)) == Sent::Kept; }

    /// Queues `value` within the bound, or in the one place past it when `room` allows.
    Sent offer(T value, Room room = Room::WithinBound) const {
        std::function<void()> waker;
        {
            const std::lock_guard lock(state_->mutex);
            if (!state_->open) return Sent::Closed;
            const std::size_t size = state_->queue.size();
            if (size >= state_->bound && !(room == Room::OnePastBound && size == state_->bound)) {
                ++state_->dropped;
                return std::exchange(state_->dropping, true) ? Sent::Dropped : Sent::FirstDropped;
            }
            state_->queue.push_back(std::move(value));
            waker = std::exchange(state_->waker, nullptr);
        }
        state_->wake(std::move(waker));
        return Sent::Kept;
    }

    /// True while the receiver is here and has not closed.
    [[nodiscard]] bool is_open() const {
        const std::lock_guard lock(state_->mutex);
        return state_->open;
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// The receiving end; one per channel. Going away closes the channel.
template <class T>
class Receiver {
  public:
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    /// The next value in send order, waiting; none once the queue is empty and every sender is gone.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait(lock, [&] { return state_->ready_locked(); });
        return state_->pop_locked();
    }
    /// Like `recv`, giving up after `timeout` (none then too; see `closed`).
    template <class Rep, class Period>
    std::optional<T> recv_for(std::chrono::duration<Rep, Period> timeout) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return state_->ready_locked(); });
        return state_->pop_locked();
    }
    /// The next value if one is queued, without waiting.
    std::optional<T> try_recv() {
        const std::lock_guard lock(state_->mutex);
        return state_->pop_locked();
    }
    /// Every queued value, in send order, without waiting.
    std::vector<T> take_all() {
        std::deque<T> taken;
        {
            const std::lock_guard lock(state_->mutex);
            taken.swap(state_->queue);
            state_->dropping = false;
        }
        return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
    }

    /// True when nothing is queued and no sender is left (or the receiver has closed).
    [[nodiscard]] bool closed() const {
        const std::lock_guard lock(state_->mutex);
        return (state_->queue.empty() && state_->senders == 0) || !state_->open;
    }
    /// How many sends the bound has dropped.
    [[nodiscard]] std::uint64_t dropped() const {
        const std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }

    /// Ends the channel from this side: what is queued is dropped, and later sends are refused.
    void close() {
        if (!state_) return;
        std::deque<T> discarded;  // destroyed after the lock is let go
        std::function<void()> waker;
        {
            const std::lock_guard lock(state_->mutex);
            state_->open = false;
            discarded.swap(state_->queue);
            waker = std::exchange(state_->waker, nullptr);
        }
        state_->wake(std::move(waker));
    }

    /// When nothing is ready (no value, a sender left, open), keeps `wake` to be called once, on the
    /// thread that makes something ready, outside the channel's lock; it replaces an earlier one.
    /// False, keeping nothing, when something is ready now.
    bool wake_when_ready(std::function<void()> wake) {
        const std::lock_guard lock(state_->mutex);
        if (state_->ready_locked()) return false;
        state_->waker = std::move(wake);
        return true;
    }
    /// Withdraws the kept waker; true when it was still kept (it will not be called).
    bool withdraw_waker() {
        std::function<void()> withdrawn;  // destroyed after the lock is let go
        const std::lock_guard lock(state_->mutex);
        withdrawn = std::exchange(state_->waker, nullptr);
        return static_cast<bool>(withdrawn);
    }

  private:
    std::shared_ptr<detail::ChannelState<T>> state_;
};

/// A new channel holding at most `bound` values (unbounded by default): its first sender and its
/// receiver.
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> channel(
    std::size_t bound = std::numeric_limits<std::size_t>::max()) {
    auto state = std::make_shared<detail::ChannelState<T>>(bound);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace common_brel
