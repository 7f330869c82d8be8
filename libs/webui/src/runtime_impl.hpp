// Inside the runtime, shared by its files (runtime, reconcile, serialize, tasks, hooks): component
// instances (scopes), the dirty queue, handler ids and the current-runtime and current-component
// pointers that the hooks and tasks use.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "webui/component.hpp"
#include "webui/hooks.hpp"
#include "webui/runtime.hpp"
#include "webui/signal.hpp"
#include "webui/task.hpp"

namespace webui::detail {

class RuntimeImpl;

struct ScopeNode final : Observer, std::enable_shared_from_this<ScopeNode> {
    RuntimeImpl* runtime = nullptr;
    std::weak_ptr<ScopeNode> parent;
    std::size_t depth = 0;
    /// Unique in the runtime; with the element keys it makes keyed elements' document ids.
    std::uint64_t serial = 0;
    std::shared_ptr<const ComponentSpec> spec;

    std::deque<HookSlot> hooks;
    std::size_t hook_index = 0;
    bool first_render = true;
    std::unordered_map<std::type_index, std::shared_ptr<void>> contexts;
    std::vector<std::function<void()>> drops;
    std::vector<std::function<void()>> finalizers;
    std::vector<std::shared_ptr<TaskState>> tasks;

    /// Child instances by their match key: the keys of the keyed elements around the component
    /// ("e<length>:<key>/" each), then "k<fn>:<key>" or "p<fn>:<ordinal>".
    std::unordered_map<std::string, std::shared_ptr<ScopeNode>> children;
    /// Which child instance each component node of `output` stands for.
    std::unordered_map<const Node*, std::shared_ptr<ScopeNode>> instance_of;
    Element output;

    std::string html;
    bool html_valid = false;
    /// Handler identities registered by this scope's last serialisation.
    std::vector<const void*> handler_refs;

    bool dirty = false;
    bool mounted = true;

    void dependency_changed() override;
};

class RuntimeImpl {
  public:
    explicit RuntimeImpl(RuntimeOptions options);
    ~RuntimeImpl();

    void mount(Element root);
    void unmount();
    bool flush();
    bool dispatch(const std::vector<std::uint64_t>& ids, const Event& event);

    void mark_dirty(ScopeNode* scope);
    void render(const std::shared_ptr<ScopeNode>& scope);
    void unmount_scope(const std::shared_ptr<ScopeNode>& scope);

    std::shared_ptr<void> find_root_context(std::type_index type) const;
    void provide_root_context(std::type_index type, std::shared_ptr<void> value);

    void spawn(const std::shared_ptr<TaskState>& state, const std::shared_ptr<ScopeNode>& owner);
    void cancel(const std::shared_ptr<TaskState>& state);
    /// Cancels the app's tasks and ends every cancelled one parked on our waits (the runtime goes).
    void end_tasks();

    std::vector<DomNode> document() const;

    RuntimeOptions options;
    Router router;
    std::optional<Signal<ToastManager>> toasts;
    std::unordered_map<std::string, std::shared_ptr<void>> persisted;
    std::string html;
    std::function<void()> on_update;
    std::uint64_t renders = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    /// Cancelled tasks parked on our waits, whose resume is queued (ended at once if the runtime
    /// goes first).
    std::vector<std::shared_ptr<TaskState>> cancelling;

  private:
    void serialize(const std::shared_ptr<ScopeNode>& scope);
    void write_node(ScopeNode& scope, const Element& e, std::string& out, const std::string& key_path);
    void reconcile(const std::shared_ptr<ScopeNode>& scope);
    void collect_components(const Element& e, const std::string& key_path,
                            std::vector<std::pair<const Node*, std::string>>& out) const;
    void dom_of(const ScopeNode& scope, const Element& e, std::vector<DomNode>& out) const;
    void release_handlers(ScopeNode& scope);
    std::uint64_t handler_id(const EventHandler& handler, ScopeNode& scope);

    std::shared_ptr<ScopeNode> root_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> root_contexts_;
    std::vector<std::weak_ptr<ScopeNode>> dirty_;
    bool flush_posted_ = false;
    std::vector<std::shared_ptr<TaskState>> app_tasks_;

    struct HandlerEntry {
        std::uint64_t id;
        EventHandler handler;
        std::size_t refs;
    };
    std::unordered_map<const void*, HandlerEntry> handler_by_identity_;
    std::unordered_map<std::uint64_t, const void*> identity_by_id_;
    std::uint64_t next_handler_id_ = 1;
    std::uint64_t next_scope_serial_ = 1;
    RuntimeImpl* previous_current_ = nullptr;
    friend class webui::Runtime;

  public:
    Runtime* facade_ = nullptr;
};

RuntimeImpl* current_runtime_impl();
std::shared_ptr<ScopeNode> current_scope();

/// The runtime whose entry point or task runs on this thread, and the component rendering or
/// whose handler or task runs.
extern thread_local RuntimeImpl* g_runtime;
extern thread_local std::shared_ptr<ScopeNode> g_scope;

[[noreturn]] void fatal(const std::string& message);

/// A keyed element's part of the match keys and document ids below it.
[[nodiscard]] std::string key_segment(const std::string& key);

/// Makes a runtime current while one of its entry points runs (several may live on one thread).
class RuntimeEnter {
  public:
    explicit RuntimeEnter(RuntimeImpl* rt) : previous_(std::exchange(g_runtime, rt)) {}
    ~RuntimeEnter() { g_runtime = previous_; }
    RuntimeEnter(const RuntimeEnter&) = delete;
    RuntimeEnter& operator=(const RuntimeEnter&) = delete;

  private:
    RuntimeImpl* previous_;
};

}  // namespace webui::detail
