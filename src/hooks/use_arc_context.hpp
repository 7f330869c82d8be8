// Shared services: a reference-counted handle to a mutex-protected service, locked only through
// `SignalImpl::write`. A holder that fails while holding the lock poisons it for good.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace quor_veldra {

namespace detail {
template <class T>
struct SharedCell {
    template <class... A>
    explicit SharedCell(A&&... a) : value(std::forward<A>(a)...) {}
    std::mutex mutex;
    bool poisoned = false;
    T value;
};
[[noreturn]] inline void mutex_poisoned() {
    std::fputs("Mutex poisoned\n", stderr);
    std::abort();
}
}  // namespace detail

/// Exclusive access to a shared service until it goes out of scope.
template <class T>
class WriteGuard {
  public:
    explicit WriteGuard(std::shared_ptr<detail::SharedCell<T>> cell)
        : cell_(std::move(cell)), lock_(cell_->mutex), exceptions_(std::uncaught_exceptions()) {
        if (cell_->poisoned) detail::mutex_poisoned();
    }
    ~WriteGuard() {
        // Unwinding past the guard means the holder failed mid-update.
        if (std::uncaught_exceptions() > exceptions_) cell_->poisoned = true;
    }
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;

    T& operator*() const { return cell_->value; }
    T* operator->() const { return &cell_->value; }

  private:
    std::shared_ptr<detail::SharedCell<T>> cell_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
};

/// A service shared with the pages; copies refer to the same service.
template <class T>
class Shared {
  public:
    template <class... A>
    explicit Shared(std::in_place_t, A&&... a)
        : cell_(std::make_shared<detail::SharedCell<T>>(std::forward<A>(a)...)) {}
    explicit Shared(T value) : cell_(std::make_shared<detail::SharedCell<T>>(std::move(value))) {}

    /// Takes the service's lock; stops the program with "Mutex poisoned" when a holder failed
    /// while holding it. Marks nothing for redrawing.
    [[nodiscard]] WriteGuard<T> write() const { return WriteGuard<T>(cell_); }

    friend bool operator==(const Shared& a, const Shared& b) noexcept { return a.cell_ == b.cell_; }

  private:
    std::shared_ptr<detail::SharedCell<T>> cell_;
};

/// The one way in which pages change a shared service.
struct SignalImpl {
    template <class T>
    [[nodiscard]] static WriteGuard<T> write(const Shared<T>& service) {
        return service.write();
    }
};

}  // namespace quor_veldra

#if __has_include("webui/hooks.hpp")
#include "webui/hooks.hpp"
namespace quor_veldra {
/// The shared service of type `T` provided by the root component.
template <class T>
[[nodiscard]] Shared<T> use_arc_context() {
    return webui::use_context<Shared<T>>();
}
}  // namespace quor_veldra
#endif
