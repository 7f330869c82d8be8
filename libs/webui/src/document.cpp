// The rendered document as nodes, for the test harness's queries.
#include "runtime_impl.hpp"

namespace webui {

// Copies the rendered component tree into plain DomNode values and answers lookups on them.
// `document` starts from the root scope's last output, and `dom_of` walks it depth first, putting
// each component's own output where the component stood, so components and fragments leave no node
// of their own. The lookups read only that copy, which later renders don't change.
std::string DomNode::text_content() const {
    if (kind == NodeKind::Text) return text;
    std::string out;
    for (const auto& c : children) out += c.text_content();
    return out;
}

std::optional<std::string> DomNode::attribute(std::string_view name) const {
    for (const auto& a : attributes) {
        // An attribute without a value answers with an empty string, so nullopt is left to mean
        // that the attribute is absent.
        if (a.name == name) return a.value.value_or("");
    }
    return std::nullopt;
}

bool DomNode::has_attribute(std::string_view name) const {
    return attribute(name).has_value();
}

bool DomNode::has_class(std::string_view name) const {
    auto classes = attribute("class");
    if (!classes) return false;
    std::string_view rest = *classes;
    // Splits at single spaces only: "a b" gives "a", then "b", after which no further blank ends
    // the loop.
    while (!rest.empty()) {
        auto blank = rest.find(' ');
        auto word = rest.substr(0, blank);
        if (word == name) return true;
        if (blank == std::string_view::npos) break;
        rest.remove_prefix(blank + 1);
    }
    return false;
}

std::optional<std::uint64_t> DomNode::listener(std::string_view event) const {
    for (const auto& [type, id] : listeners) {
        if (type == event) return id;
    }
    return std::nullopt;
}

namespace detail {

void RuntimeImpl::dom_of(const ScopeNode& scope, const Element& e, std::vector<DomNode>& out) const {
    const Node& n = e.node();
    switch (n.kind) {
        case NodeKind::Empty:
            return;
        case NodeKind::Text:
        case NodeKind::Raw: {
            DomNode d;
            d.kind = n.kind;
            d.text = n.text;
            out.push_back(std::move(d));
            return;
        }
        case NodeKind::Fragment:
            for (const auto& c : n.children) dom_of(scope, c, out);
            return;
        case NodeKind::Component: {
            // Instances are keyed by node address, so `scope` has to be the one whose output holds
            // `n`; below the component, its own scope takes over.
            auto it = scope.instance_of.find(&n);
            if (it != scope.instance_of.end()) dom_of(*it->second, it->second->output, out);
            return;
        }
        case NodeKind::Element:
            break;
    }
    DomNode d;
    d.tag = n.tag;
    d.attributes = n.attributes;
    for (const auto& l : n.listeners) {
        if (!l.handler) continue;
        // Only handlers already registered are listed, since the id comes from the registration.
        auto it = handler_by_identity_.find(l.handler.identity());
        if (it != handler_by_identity_.end()) d.listeners.emplace_back(l.event, it->second.id);
    }
    for (const auto& c : n.children) dom_of(scope, c, d.children);
    out.push_back(std::move(d));
}

std::vector<DomNode> RuntimeImpl::document() const {
    std::vector<DomNode> out;
    if (root_) dom_of(*root_, root_->output, out);
    return out;
}

}  // namespace detail
}  // namespace webui
