// Channels from any thread into a UI task: the shared channel, read with an awaitable `recv` whose
// wake-up is posted to the runtime's scheduler. Unbounded; senders never block, a send to a receiver
// that is gone is dropped, and the receiver sees the end once every sender is gone.
#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

#include "common_brel/channel.hpp"
#include "webui/scheduler.hpp"
#include "webui/task.hpp"

namespace webui {

/// The sending end; copy it for more senders. Usable from any thread.
template <class T>
using Sender = common_brel::Sender<T>;

/// `co_await rx.recv()`: the next value in send order, or none once every sender is gone and the
/// queue is empty. A task that goes away while waiting withdraws its wake-up.
template <class T>
class RecvAwaiter final : public CancellableWait {
  public:
    explicit RecvAwaiter(std::shared_ptr<common_brel::Receiver<T>> rx) : rx_(std::move(rx)) {}
    bool await_ready() {
        value_ = rx_->try_recv();
        return value_.has_value() || rx_->closed();
    }
    bool await_suspend(std::coroutine_handle<> h) {
        return rx_->wake_when_ready([scheduler = std::weak_ptr<Scheduler>(current_scheduler()), h] {
            if (auto s = scheduler.lock()) s->post([h] { h.resume(); });
        });
    }
    std::optional<T> await_resume() {
        if (value_) return std::exchange(value_, std::nullopt);
        return rx_->try_recv();
    }
    bool detach() override { return rx_->withdraw_waker(); }

  private:
    std::shared_ptr<common_brel::Receiver<T>> rx_;
    std::optional<T> value_;
};

/// The receiving end, read inside a UI task: `while (auto v = co_await rx.recv()) ...`.
template <class T>
class Receiver {
  public:
    explicit Receiver(common_brel::Receiver<T> rx)
        : rx_(std::make_shared<common_brel::Receiver<T>>(std::move(rx))) {}

    [[nodiscard]] RecvAwaiter<T> recv() { return RecvAwaiter<T>(rx_); }
    /// The next value if one is queued, without waiting.
    [[nodiscard]] std::optional<T> try_recv() { return rx_->try_recv(); }

  private:
    std::shared_ptr<common_brel::Receiver<T>> rx_;
};

/// A new unbounded channel.
template <class T>
[[nodiscard]] std::pair<Sender<T>, Receiver<T>> channel() {
    auto [tx, rx] = common_brel::channel<T>();
    return {std::move(tx), Receiver<T>(std::move(rx))};
}

}  // namespace webui
