// Elements of the UI: tags with ordered attributes, text, children, keys, listeners and raw markup,
// built in place by the pages and serialised to HTML by the runtime.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace webui {

/// What a listener receives: the DOM event's type ("click", "input", ...) and, for input events,
/// the input's current value.
struct Event {
    std::string type{};
    std::string value{};
};

namespace detail {
struct ScopeNode;
[[nodiscard]] std::weak_ptr<ScopeNode> current_scope_weak();
/// Makes `scope` the current component while it lives (for handlers run outside a render).
class ScopeEnter {
  public:
    explicit ScopeEnter(const std::weak_ptr<ScopeNode>& scope);
    ~ScopeEnter();
    ScopeEnter(const ScopeEnter&) = delete;
    ScopeEnter& operator=(const ScopeEnter&) = delete;

  private:
    std::shared_ptr<ScopeNode> previous_;
    bool entered_ = false;
};
}  // namespace detail

/// A handler whose identity is its allocation: copies compare equal, two handlers made apart never
/// do. It remembers the component that made it, so tasks it spawns belong to that component.
template <class... Args>
class Callback {
  public:
    Callback() = default;
    template <class F>
    requires std::invocable<F&, Args...> &&(!std::same_as<std::decay_t<F>, Callback>)
        Callback(F&& fn)  // NOLINT: handlers convert implicitly from lambdas
        : impl_(std::make_shared<Impl>(
              Impl{std::function<void(Args...)>(std::forward<F>(fn)), detail::current_scope_weak()})) {}
    /// A handler that ignores its arguments, such as a click handler that needs no event.
    template <class F>
    requires(sizeof...(Args) > 0) && std::invocable<F&> &&
        (!std::invocable<F&, Args...>)&&(!std::same_as<std::decay_t<F>, Callback>)Callback(F&& fn)  // NOLINT
        : Callback([f = std::forward<F>(fn)](Args...) mutable { f(); }) {}

    /// Calls the handler (nothing when empty) with its maker as the current component.
    void operator()(Args... args) const {
        if (!impl_) return;
        detail::ScopeEnter enter(impl_->owner);
        impl_->fn(std::forward<Args>(args)...);
    }
    explicit operator bool() const noexcept { return impl_ != nullptr; }
    /// What equality compares (the runtime uses it for stable handler ids).
    [[nodiscard]] const void* identity() const noexcept { return impl_.get(); }
    friend bool operator==(const Callback& a, const Callback& b) noexcept { return a.impl_ == b.impl_; }

  private:
    struct Impl {
        std::function<void(Args...)> fn;
        std::weak_ptr<detail::ScopeNode> owner;
    };
    std::shared_ptr<Impl> impl_;
};

/// Handler of a DOM event.
using EventHandler = Callback<const Event&>;

namespace detail {
struct ComponentSpec;
}

/// One attribute; a value of none is a boolean attribute written without a value ("disabled").
struct Attribute {
    std::string name{};
    std::optional<std::string> value{};
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

/// One event listener of an element.
struct Listener {
    std::string event;
    EventHandler handler;
};

enum class NodeKind : std::uint8_t { Empty, Element, Text, Fragment, Raw, Component };

class Element;

/// The data of an element; built through `Element`'s builder calls.
struct Node {
    NodeKind kind = NodeKind::Empty;
    std::string tag;   ///< Element: tag name
    std::string text;  ///< Text: the text; Raw: markup written as is
    std::optional<std::string> key;
    std::vector<Attribute> attributes;
    std::vector<Listener> listeners;
    std::vector<Element> children;
    std::shared_ptr<const detail::ComponentSpec> component;
};

/// A shared handle to one node. Copies refer to the same node; equality is identity, which is
/// how properties holding elements compare.
class Element {
  public:
    /// Nothing (renders no markup).
    Element();
    /// A text node.
    Element(const char* text);       // NOLINT: text converts implicitly
    Element(std::string text);       // NOLINT
    Element(std::string_view text);  // NOLINT
    explicit Element(std::shared_ptr<Node> node);

    /// Appends an attribute with a value (attributes keep the order of the calls).
    Element attr(std::string_view name, std::string_view value) const;
    Element attr(std::string_view name, const char* value) const;
    Element attr(std::string_view name, const std::string& value) const;
    /// Boolean attribute: "aria-*" names are written "true"/"false"; others are present or left out.
    Element attr(std::string_view name, bool value) const;
    /// The class attribute, emitted exactly as given.
    Element cls(std::string_view classes) const;
    Element id(std::string_view id) const;
    /// Identifies the element or component among its siblings across renders.
    Element key(std::string_view key) const;
    /// Adds a listener for a DOM event type ("click", "input", ...).
    Element on(std::string_view event, EventHandler handler) const;
    Element on_click(EventHandler handler) const;
    /// The handler gets the input's current value in `Event::value`.
    Element on_input(EventHandler handler) const;
    Element child(Element child) const;
    Element children(std::vector<Element> children) const;
    Element children(std::initializer_list<Element> children) const;

    [[nodiscard]] const Node& node() const noexcept { return *node_; }
    [[nodiscard]] const std::shared_ptr<Node>& node_ptr() const noexcept { return node_; }
    [[nodiscard]] bool empty() const noexcept { return node_->kind == NodeKind::Empty; }

    friend bool operator==(const Element& a, const Element& b) noexcept { return a.node_ == b.node_; }

  private:
    std::shared_ptr<Node> node_;
};

/// An element with a tag: `el("div").cls("flex").children({...})`.
[[nodiscard]] Element el(std::string_view tag);
/// Shorthand for a tag with class and children.
[[nodiscard]] Element el(std::string_view tag, std::string_view classes, std::vector<Element> children = {});
[[nodiscard]] Element text(std::string_view text);
/// Children without a wrapper of their own.
[[nodiscard]] Element fragment(std::vector<Element> children);
/// Markup written as given (trusted, built by us: icons).
[[nodiscard]] Element raw_html(std::string markup);
/// An optional element or nothing.
[[nodiscard]] Element maybe(const std::optional<Element>& element);

/// Escapes text for element content ("&", "<", ">").
[[nodiscard]] std::string escape_text(std::string_view text);
/// Escapes text for a double-quoted attribute value ("&", "\"", "<", ">").
[[nodiscard]] std::string escape_attribute(std::string_view text);

}  // namespace webui
