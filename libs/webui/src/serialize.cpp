// The document's HTML, cached per component, and the handler ids it carries: handlers are
// numbered by identity, so an unchanged handler keeps its id across renders.
#include <algorithm>
#include <cctype>

#include "runtime_impl.hpp"

namespace webui::detail {

namespace {
bool is_void_tag(std::string_view tag) {
    static constexpr std::string_view tags[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

// A keyed instance's markup with its document id on its first element (the instance's serial, which
// stays while the key keeps matching it), so that the page moves its nodes with it when the list
// changes. Markup that starts with text, or whose first element has a key of its own, stays as is.
void write_keyed_root(const std::string& html, const std::string& key, std::string& out) {
    const bool element =
        html.size() > 1 && html[0] == '<' && std::isalpha(static_cast<unsigned char>(html[1]));
    // Attribute values are written escaped, so the first '>' ends the first tag.
    const auto tag_end = element ? html.find('>') : std::string::npos;
    if (tag_end == std::string::npos ||
        html.substr(0, tag_end).find(" data-qv-key=\"") != std::string::npos) {
        out += html;
        return;
    }
    const auto name_end = html.find_first_of(" >/", 1);
    out.append(html, 0, name_end);
    out += " data-qv-key=\"";
    out += escape_attribute(key);
    out += '"';
    out.append(html, name_end, std::string::npos);
}
}  // namespace

void RuntimeImpl::release_handlers(ScopeNode& scope) {
    for (const void* identity : scope.handler_refs) {
        auto it = handler_by_identity_.find(identity);
        if (it == handler_by_identity_.end()) continue;
        if (--it->second.refs == 0) {
            identity_by_id_.erase(it->second.id);
            handler_by_identity_.erase(it);
        }
    }
    scope.handler_refs.clear();
}

// Each use adds a reference and a matching handler_refs entry. A handler on two elements of one
// scope thus has one id, a count of 2 and two entries for release_handlers to undo.
std::uint64_t RuntimeImpl::handler_id(const EventHandler& handler, ScopeNode& scope) {
    const void* identity = handler.identity();
    auto it = handler_by_identity_.find(identity);
    if (it == handler_by_identity_.end()) {
        std::uint64_t id = next_handler_id_++;
        it = handler_by_identity_.emplace(identity, HandlerEntry{id, handler, 0}).first;
        identity_by_id_[id] = identity;
    }
    ++it->second.refs;
    scope.handler_refs.push_back(identity);
    return it->second.id;
}

void RuntimeImpl::serialize(const std::shared_ptr<ScopeNode>& scope) {
    if (scope->html_valid) return;
    // Register the new handlers before letting go of the old, so unchanged ones keep their ids.
    auto old_refs = std::move(scope->handler_refs);
    scope->handler_refs.clear();
    std::string out;
    auto key_path = std::to_string(scope->serial);
    key_path += '/';
    write_node(*scope, scope->output, out, key_path);
    auto new_refs = std::move(scope->handler_refs);
    // release_handlers works on handler_refs, so the old list goes back in for the call. An
    // unchanged handler goes from 1 reference to 2 and back to 1; released first, it would reach 0
    // and return with a new id, which would change the HTML.
    scope->handler_refs = std::move(old_refs);
    release_handlers(*scope);
    scope->handler_refs = std::move(new_refs);
    scope->html = std::move(out);
    scope->html_valid = true;
}

void RuntimeImpl::write_node(ScopeNode& scope, const Element& e, std::string& out,
                             const std::string& key_path) {
    const Node& n = e.node();
    switch (n.kind) {
        case NodeKind::Empty:
            return;
        case NodeKind::Text:
            out += escape_text(n.text);
            return;
        case NodeKind::Raw:
            out += n.text;
            return;
        case NodeKind::Fragment:
            for (const auto& c : n.children) write_node(scope, c, out, key_path);
            return;
        case NodeKind::Component: {
            auto it = scope.instance_of.find(&n);
            if (it == scope.instance_of.end()) return;
            serialize(it->second);
            if (n.key) {
                write_keyed_root(it->second->html, std::to_string(it->second->serial) + "/", out);
            } else {
                out += it->second->html;
            }
            return;
        }
        case NodeKind::Element:
            break;
    }
    out += '<';
    out += n.tag;
    for (const auto& a : n.attributes) {
        out += ' ';
        out += a.name;
        if (a.value) {
            out += "=\"";
            out += escape_attribute(*a.value);
            out += '"';
        }
    }
    for (const auto& l : n.listeners) {
        if (!l.handler) continue;
        out += " data-qv-";
        out += l.event;
        out += "=\"";
        out += std::to_string(handler_id(l.handler, scope));
        out += '"';
    }
    // The page matches keyed elements across updates by this, unique in the document.
    const std::string inner = n.key ? key_path + key_segment(*n.key) : key_path;
    if (n.key) {
        out += " data-qv-key=\"";
        out += escape_attribute(inner);
        out += '"';
    }
    out += '>';
    if (is_void_tag(n.tag)) return;
    for (const auto& c : n.children) write_node(scope, c, out, inner);
    out += "</";
    out += n.tag;
    out += '>';
}

}  // namespace webui::detail
