// The one page a service reports to from its own threads: each registration replaces the sender
// before it, and a sender that is let go is destroyed outside the lock.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "common_brel/channel.hpp"

namespace quor_veldra {

template <class T>
class ListenerSlot {
  public:
    /// Makes `sender` the listener in place of the one before.
    void set(common_brel::Sender<T> sender) {
        std::optional<common_brel::Sender<T>> old(std::move(sender));
        std::lock_guard lock(mutex_);
        std::swap(old, sender_);
    }
    /// Drops the listener; nothing is sent to it once this returns.
    void clear() {
        std::optional<common_brel::Sender<T>> old;
        std::lock_guard lock(mutex_);
        std::swap(old, sender_);
    }
    [[nodiscard]] bool has() const {
        std::lock_guard lock(mutex_);
        return sender_.has_value();
    }
    /// Sends `value` to the listener, when there is one.
    void send(T value) const {
        std::lock_guard lock(mutex_);
        if (sender_) sender_->send(std::move(value));
    }

  private:
    mutable std::mutex mutex_;
    std::optional<common_brel::Sender<T>> sender_;
};

}  // namespace quor_veldra
