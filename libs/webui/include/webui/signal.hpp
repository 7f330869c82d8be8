// Reactive cells: signals hold state, memos derive from them; whoever reads one while rendering
// (a component or a memo) is told when it changes. UI thread only.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace webui {

namespace detail {

/// Something that reads reactive values and wants to hear when they change.
class Observer {
  public:
    virtual ~Observer() = default;
    virtual void dependency_changed() = 0;
    /// Bumped at each re-run so that subscriptions of older runs are ignored.
    std::uint64_t epoch = 0;
};

/// The observer that reads right now (set by the runtime around renders and memo runs).
[[nodiscard]] std::weak_ptr<Observer>& current_observer();

/// Runs `fn` with `observer` as the current reader.
class ObserverScope {
  public:
    explicit ObserverScope(std::weak_ptr<Observer> observer);
    ~ObserverScope();
    ObserverScope(const ObserverScope&) = delete;
    ObserverScope& operator=(const ObserverScope&) = delete;

  private:
    std::weak_ptr<Observer> previous_;
};

/// A value that observers subscribe to by reading it.
class Source {
  public:
    /// Subscribes the current observer, if any.
    void track() const;
    /// Tells every current subscriber; each is told once per change.
    void notify();

  private:
    struct Subscription {
        std::weak_ptr<Observer> observer;
        std::uint64_t epoch;
    };
    mutable std::vector<Subscription> subscribers_;
};

template <class T>
struct Cell : Source {
    explicit Cell(T v) : value(std::move(v)) {}
    T value;
    /// Called after each write (the persisted store writes the file here).
    std::function<void(const T&)> on_write;
};

}  // namespace detail

/// A state cell. Copies share the cell; equality is identity. Every write re-renders whoever read
/// it during their last render, even when the new value equals the old one.
template <class T>
class Signal {
  public:
    /// A new cell (usually made through `use_signal`).
    explicit Signal(T initial) : cell_(std::make_shared<detail::Cell<T>>(std::move(initial))) {}
    explicit Signal(std::shared_ptr<detail::Cell<T>> cell) : cell_(std::move(cell)) {}

    /// The value, subscribing the current reader. The reference is valid until the next write.
    [[nodiscard]] const T& get() const {
        cell_->track();
        return cell_->value;
    }
    /// A copy of the value, subscribing the current reader.
    [[nodiscard]] T operator()() const { return get(); }
    /// The value without subscribing.
    [[nodiscard]] const T& peek() const noexcept { return cell_->value; }

    void set(T value) const {
        cell_->value = std::move(value);
        written();
    }
    /// Changes the value in place through `fn(T&)`.
    template <class F>
    requires std::invocable<F&, T&>
    void update(F&& fn) const {
        fn(cell_->value);
        written();
    }

    [[nodiscard]] const std::shared_ptr<detail::Cell<T>>& cell() const noexcept { return cell_; }
    friend bool operator==(const Signal& a, const Signal& b) noexcept { return a.cell_ == b.cell_; }

  private:
    void written() const {
        if (cell_->on_write) cell_->on_write(cell_->value);
        cell_->notify();
    }
    std::shared_ptr<detail::Cell<T>> cell_;
};

namespace detail {
template <class T>
class MemoState final : public Observer, public Source, public std::enable_shared_from_this<MemoState<T>> {
  public:
    explicit MemoState(std::function<T()> fn) : fn_(std::move(fn)) {}
    void start() { value_ = compute(); }
    void dependency_changed() override {
        T next = compute();
        bool changed = true;
        if constexpr (std::equality_comparable<T>) changed = !(next == *value_);
        value_ = std::move(next);
        if (changed) notify();
    }
    [[nodiscard]] const T& value() const { return *value_; }

  private:
    T compute() {
        ++epoch;
        ObserverScope scope(this->weak_from_this());
        return fn_();
    }
    std::function<T()> fn_;
    std::optional<T> value_;
};
}  // namespace detail

/// A value derived from signals (and other memos), recomputed as soon as one of the values its
/// last run read changes; readers are told only when the result differs. Copies share the memo.
template <class T>
class Memo {
  public:
    /// Runs `fn` once now and again on every change of what it read.
    explicit Memo(std::function<T()> fn) : state_(std::make_shared<detail::MemoState<T>>(std::move(fn))) {
        state_->start();
    }
    [[nodiscard]] const T& get() const {
        state_->track();
        return state_->value();
    }
    [[nodiscard]] T operator()() const { return get(); }
    [[nodiscard]] const T& peek() const noexcept { return state_->value(); }
    friend bool operator==(const Memo& a, const Memo& b) noexcept { return a.state_ == b.state_; }

  private:
    std::shared_ptr<detail::MemoState<T>> state_;
};

}  // namespace webui
