// A value or an error, for operations that can fail (the project's stand-in for C++23 std::expected).
#pragma once

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace quor {

/// Wraps an error value so that `Result` can be built from it unambiguously.
template <class E>
struct Err {
    E error;
};

// Taking the error by value makes `Err{x}` deduce a plain type even for an lvalue, so the wrapper
// holds its own copy, not a reference.
template <class E>
Err(E) -> Err<E>;

/// Either a `T` or an `E`. `T` may be `void`.
template <class T, class E>
class [[nodiscard]] Result {
  public:
    // Implicit, so a function can `return list;` directly. The value is placed by index, not by
    // type, which keeps `Result` usable when `T` and `E` are the same type.
    template <class U = T>
    requires std::is_constructible_v<T, U&&> Result(U&& value)
        : storage_(std::in_place_index<0>, std::forward<U>(value)) {}
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Err<G> err)
        : storage_(std::in_place_index<1>, std::move(err.error)) {}

    [[nodiscard]] bool has_value() const noexcept { return storage_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & {
        // With `NDEBUG` the assert is gone and `std::get` throws `std::bad_variant_access`
        // instead.
        assert(has_value() && "Result holds an error");
        return std::get<0>(storage_);
    }
    const T& value() const& {
        assert(has_value() && "Result holds an error");
        return std::get<0>(storage_);
    }
    // Moves the value out but leaves the index alone, so `has_value()` stays true afterwards on
    // the emptied object.
    T&& value() && {
        assert(has_value() && "Result holds an error");
        return std::get<0>(std::move(storage_));
    }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & {
        assert(!has_value() && "Result holds a value");
        return std::get<1>(storage_);
    }
    const E& error() const& {
        assert(!has_value() && "Result holds a value");
        return std::get<1>(storage_);
    }
    E&& error() && {
        assert(!has_value() && "Result holds a value");
        return std::get<1>(std::move(storage_));
    }

    // Copies the held value, so `T` must be copyable. The fallback argument is evaluated by the
    // caller even when it is not used.
    template <class U>
    T value_or(U&& fallback) const& {
        return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
    }

  private:
    std::variant<T, E> storage_;
};

// Needed because a variant cannot hold `void`. The error member exists on success too, so `E` must
// be default constructible.
template <class E>
class [[nodiscard]] Result<void, E> {
  public:
    // Success is the default state, which is what `return {};` produces.
    Result() = default;
    template <class G>
    requires std::is_constructible_v<E, G&&> Result(Err<G> err) : error_(std::move(err.error)), ok_(false) {}

    [[nodiscard]] bool has_value() const noexcept { return ok_; }
    explicit operator bool() const noexcept { return ok_; }
    E& error() & {
        // Without asserts, a successful result hands out the default-made error here; nothing
        // throws, unlike in the primary template.
        assert(!ok_ && "Result holds no error");
        return error_;
    }
    const E& error() const& {
        assert(!ok_ && "Result holds no error");
        return error_;
    }

  private:
    E error_{};
    bool ok_ = true;
};

}  // namespace quor
