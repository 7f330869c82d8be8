// A move-only callable wrapper, so deferred commands can carry components that cannot be copied.
// (std::move_only_function is C++23.)
#pragma once

#include <memory>
#include <utility>

namespace engine {

template <class Signature>
class UniqueFunction;

/// Owns any callable with the given signature; movable, not copyable.
template <class R, class... Args>
class UniqueFunction<R(Args...)> {
  public:
    UniqueFunction() = default;
    template <class F>
    UniqueFunction(F f)
        : impl_(std::make_unique<Model<F>>(std::move(f))) {}  // NOLINT(google-explicit-constructor)

    R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }
    explicit operator bool() const { return impl_ != nullptr; }

  private:
    struct Concept {
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template <class F>
    struct Model final : Concept {
        explicit Model(F fn) : f(std::move(fn)) {}
        R call(Args... args) override { return f(std::forward<Args>(args)...); }
        F f;
    };
    std::unique_ptr<Concept> impl_{};
};

}  // namespace engine
