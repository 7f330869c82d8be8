// Components: functions of one properties record, rendered again only when signals they read
// change or their parent passes properties that differ.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <string_view>
#include <typeinfo>

#include "webui/element.hpp"

namespace webui {

/// Properties of a component that takes none.
struct NoProps {
    friend bool operator==(const NoProps&, const NoProps&) = default;
};

namespace detail {
/// A component with its properties, type-erased for the runtime.
struct ComponentSpec {
    virtual ~ComponentSpec() = default;
    /// Identity of the component function; instances match only for the same function.
    [[nodiscard]] virtual std::uintptr_t function_id() const noexcept = 0;
    [[nodiscard]] virtual Element render() const = 0;
    /// Field-by-field equality of the properties (same function assumed); records without
    /// equality always count as changed.
    [[nodiscard]] virtual bool same_props(const ComponentSpec& other) const = 0;
};

template <class Props>
struct ComponentOf final : ComponentSpec {
    using Fn = Element (*)(const Props&);
    ComponentOf(Fn f, Props p) : fn(f), props(std::move(p)) {}
    Fn fn;
    Props props;

    [[nodiscard]] std::uintptr_t function_id() const noexcept override {
        return reinterpret_cast<std::uintptr_t>(fn);
    }
    [[nodiscard]] Element render() const override { return fn(props); }
    [[nodiscard]] bool same_props(const ComponentSpec& other) const override {
        if constexpr (std::equality_comparable<Props>) {
            return props == static_cast<const ComponentOf&>(other).props;
        } else {
            return false;
        }
    }
};

struct NoPropsComponent final : ComponentSpec {
    using Fn = Element (*)();
    explicit NoPropsComponent(Fn f) : fn(f) {}
    Fn fn;
    [[nodiscard]] std::uintptr_t function_id() const noexcept override {
        return reinterpret_cast<std::uintptr_t>(fn);
    }
    [[nodiscard]] Element render() const override { return fn(); }
    [[nodiscard]] bool same_props(const ComponentSpec&) const override { return true; }
};

Element component_element(std::shared_ptr<const ComponentSpec> spec);
}  // namespace detail

/// An instance of the component `fn` with `props`; give it `.key(...)` inside lists.
template <class Props>
[[nodiscard]] Element component(Element (*fn)(const Props&), Props props) {
    return detail::component_element(std::make_shared<detail::ComponentOf<Props>>(fn, std::move(props)));
}

/// An instance of a component without properties.
[[nodiscard]] inline Element component(Element (*fn)()) {
    return detail::component_element(std::make_shared<detail::NoPropsComponent>(fn));
}

}  // namespace webui
