// Rendering a component and matching its child instances by function, key and position: new
// ones are made, kept ones re-rendered when their props differ, gone ones unmounted.
#include "runtime_impl.hpp"

namespace webui::detail {

void RuntimeImpl::render(const std::shared_ptr<ScopeNode>& scope) {
    scope->dirty = false;
    ++scope->epoch;
    ++renders;
    Element out;
    {
        auto previous = std::exchange(g_scope, scope);
        ObserverScope observing{std::weak_ptr<Observer>(scope)};
        scope->hook_index = 0;
        try {
            out = scope->spec->render();
        } catch (...) {
            g_scope = std::move(previous);
            throw;
        }
        scope->first_render = false;
        g_scope = std::move(previous);
    }
    scope->output = std::move(out);
    for (ScopeNode* s = scope.get(); s != nullptr;) {
        s->html_valid = false;
        auto p = s->parent.lock();
        s = p.get();
    }
    reconcile(scope);
}

// A keyed element's part of the match keys below it; the length keeps "a/" + "b" apart from "a/b".
std::string key_segment(const std::string& key) {
    std::string segment = "e";
    segment += std::to_string(key.size());
    segment += ':';
    segment += key;
    segment += '/';
    return segment;
}

void RuntimeImpl::collect_components(const Element& e, const std::string& key_path,
                                     std::vector<std::pair<const Node*, std::string>>& out) const {
    const Node& n = e.node();
    if (n.kind == NodeKind::Component) {
        out.emplace_back(&n, key_path);
        return;
    }
    // Components inside a keyed element go with its key, as the element does when the list changes.
    const std::string inner =
        n.kind == NodeKind::Element && n.key ? key_path + key_segment(*n.key) : key_path;
    for (const auto& c : n.children) collect_components(c, inner, out);
}

void RuntimeImpl::reconcile(const std::shared_ptr<ScopeNode>& scope) {
    std::vector<std::pair<const Node*, std::string>> components;
    collect_components(scope->output, "", components);
    std::unordered_map<std::string, std::shared_ptr<ScopeNode>> next;
    std::unordered_map<std::string, std::size_t> ordinals;
    scope->instance_of.clear();
    for (const auto& [node, path] : components) {
        const auto fid = std::to_string(node->component->function_id());
        // Appended piece by piece: g++ 12 at -O3 warns falsely on a literal plus a temporary string.
        std::string key = path;
        key += node->key ? "k" : "p";
        key += fid;
        key += ':';
        key += node->key ? *node->key : std::to_string(ordinals[path + fid]++);
        while (next.count(key) != 0) key += "#";  // repeated keys: later ones get their own instance
        std::shared_ptr<ScopeNode> child;
        if (auto it = scope->children.find(key); it != scope->children.end()) {
            child = it->second;
            scope->children.erase(it);
            bool same = child->spec->same_props(*node->component);
            child->spec = node->component;
            if (!same || child->dirty) render(child);
        } else {
            child = std::make_shared<ScopeNode>();
            child->runtime = this;
            child->parent = scope;
            child->depth = scope->depth + 1;
            child->serial = next_scope_serial_++;
            child->spec = node->component;
            render(child);
        }
        scope->instance_of[node] = child;
        next.emplace(std::move(key), std::move(child));
    }
    auto gone = std::move(scope->children);
    scope->children = std::move(next);
    for (auto& [key, child] : gone) unmount_scope(child);
}

void RuntimeImpl::unmount_scope(const std::shared_ptr<ScopeNode>& scope) {
    if (!scope->mounted) return;
    scope->mounted = false;
    for (auto& [key, child] : scope->children) unmount_scope(child);
    scope->children.clear();
    scope->instance_of.clear();
    {
        auto previous = std::exchange(g_scope, scope);
        auto drops = std::move(scope->drops);
        for (auto& d : drops) d();
        g_scope = std::move(previous);
    }
    for (auto& t : scope->tasks) cancel(t);
    scope->tasks.clear();
    auto finalizers = std::move(scope->finalizers);
    for (auto& f : finalizers) f();
    release_handlers(*scope);
    scope->hooks.clear();
    scope->contexts.clear();
    scope->output = Element();
}

}  // namespace webui::detail
