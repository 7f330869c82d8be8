// Element builders and HTML escaping.
#include "webui/element.hpp"

#include "webui/component.hpp"

namespace webui {

namespace {
// Builds the node tree that components return from rendering, and escapes text for HTML. An
// Element is a handle on a shared Node: the builder methods can be const because they change the
// node behind the handle, and they return another handle to the same node for chaining. Copying an
// Element therefore copies no content, and a change made through one copy shows in the others.
std::shared_ptr<Node> make(NodeKind kind) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    return n;
}
}  // namespace

// An empty element still owns a node, so code that reads `node_` needs no null check for it.
Element::Element() : node_(make(NodeKind::Empty)) {}
Element::Element(const char* t) : Element(std::string(t)) {}
Element::Element(std::string t) : node_(make(NodeKind::Text)) {
    node_->text = std::move(t);
}
Element::Element(std::string_view t) : Element(std::string(t)) {}
Element::Element(std::shared_ptr<Node> node) : node_(std::move(node)) {}

Element Element::attr(std::string_view name, std::string_view value) const {
    node_->attributes.push_back({std::string(name), std::string(value)});
    return *this;
}
// Without this overload a string literal would pick the `bool` one, as pointer to bool is a
// built-in conversion and beats making a string_view. `value` must not be null.
Element Element::attr(std::string_view name, const char* value) const {
    return attr(name, std::string_view(value));
}
Element Element::attr(std::string_view name, const std::string& value) const {
    return attr(name, std::string_view(value));
}
Element Element::attr(std::string_view name, bool value) const {
    // ARIA states are spelled out, other flags are present or absent: false gives aria-hidden the
    // value "false" but adds no `disabled` at all.
    if (name.starts_with("aria-")) return attr(name, std::string_view(value ? "true" : "false"));
    if (value) node_->attributes.push_back({std::string(name), std::nullopt});
    return *this;
}
Element Element::cls(std::string_view classes) const {
    return attr("class", classes);
}
Element Element::id(std::string_view id) const {
    return attr("id", id);
}
Element Element::key(std::string_view key) const {
    // Kept apart from the attributes: reconciling uses it to match component instances between
    // renders. A second call replaces the first key.
    node_->key = std::string(key);
    return *this;
}
Element Element::on(std::string_view event, EventHandler handler) const {
    node_->listeners.push_back({std::string(event), std::move(handler)});
    return *this;
}
Element Element::on_click(EventHandler handler) const {
    return on("click", std::move(handler));
}
Element Element::on_input(EventHandler handler) const {
    return on("input", std::move(handler));
}
Element Element::child(Element c) const {
    node_->children.push_back(std::move(c));
    return *this;
}
Element Element::children(std::vector<Element> cs) const {
    for (auto& c : cs) node_->children.push_back(std::move(c));
    return *this;
}
Element Element::children(std::initializer_list<Element> cs) const {
    // The items of an initializer list are const, so the handles are copied, not moved; the nodes
    // stay shared.
    for (const auto& c : cs) node_->children.push_back(c);
    return *this;
}

Element el(std::string_view tag) {
    auto n = make(NodeKind::Element);
    n->tag = std::string(tag);
    return Element(std::move(n));
}
Element el(std::string_view tag, std::string_view classes, std::vector<Element> cs) {
    return el(tag).cls(classes).children(std::move(cs));
}
Element text(std::string_view t) {
    return Element(t);
}
Element fragment(std::vector<Element> cs) {
    auto n = make(NodeKind::Fragment);
    n->children = std::move(cs);
    return Element(std::move(n));
}
Element raw_html(std::string markup) {
    auto n = make(NodeKind::Raw);
    n->text = std::move(markup);
    return Element(std::move(n));
}
Element maybe(const std::optional<Element>& e) {
    return e ? *e : Element();
}

namespace detail {
Element component_element(std::shared_ptr<const ComponentSpec> spec) {
    auto n = make(NodeKind::Component);
    n->component = std::move(spec);
    return Element(std::move(n));
}
}  // namespace detail

std::string escape_text(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    // One pass over the input, so the ampersands it writes are not escaped again: "a&b" grows from
    // 3 to 7 characters.
    for (char c : t) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string escape_attribute(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    for (char c : t) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            // Escaped so that a value can't end a double-quoted attribute early; single quotes
            // pass through, so the value has to stand between double ones.
            case '"':
                out += "&quot;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace webui
