// The runtime: renders components, keeps their hooks, matches instances by position and key,
// re-renders the dirty ones, serialises the document and dispatches events by handler id.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "runtime_impl.hpp"

namespace webui {

namespace detail {

namespace {
thread_local RuntimeImpl* g_runtime = nullptr;
thread_local std::shared_ptr<ScopeNode> g_scope;

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "webui: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

bool is_void_tag(std::string_view tag) {
    static constexpr std::string_view tags[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                                "input", "link", "meta", "param", "source", "track", "wbr"};
    return std::find(std::begin(tags), std::end(tags), tag) != std::end(tags);
}

/// The root instance renders the element handed to `mount`.
struct RootSpec final : ComponentSpec {
    explicit RootSpec(Element e) : element(std::move(e)) {}
    Element element;
    [[nodiscard]] std::uintptr_t function_id() const noexcept override { return 0; }
    [[nodiscard]] Element render() const override { return element; }
    [[nodiscard]] bool same_props(const ComponentSpec&) const override { return true; }
};

struct DropTag {};
struct ShortcutHook {
    quor::Result<void, quor::platform::ShortcutError> result;
};
}  // namespace

RuntimeImpl* current_runtime_impl() {
    return g_runtime;
}
std::shared_ptr<ScopeNode> current_scope() {
    return g_scope;
}
std::weak_ptr<ScopeNode> current_scope_weak() {
    return g_scope;
}

ScopeEnter::ScopeEnter(const std::weak_ptr<ScopeNode>& scope) {
    if (auto s = scope.lock()) {
        previous_ = std::exchange(g_scope, std::move(s));
        entered_ = true;
    }
}
ScopeEnter::~ScopeEnter() {
    if (entered_) g_scope = std::move(previous_);
}

void task_enter(TaskState& state) {
    if (state.inside) return;
    state.inside = true;
    state.resumer_scope = std::exchange(g_scope, state.owner.lock());
    state.resumer_runtime = g_runtime;
    if (state.runtime != nullptr) g_runtime = static_cast<RuntimeImpl*>(state.runtime);
}
void task_leave(TaskState& state) {
    if (!state.inside) return;
    state.inside = false;
    g_scope = std::move(state.resumer_scope);
    state.resumer_scope.reset();
    g_runtime = static_cast<RuntimeImpl*>(state.resumer_runtime);
}

namespace {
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
}  // namespace

void finish_task(const std::shared_ptr<TaskState>& state_ref) {
    auto state = state_ref;  // the frame (and its copy of the state) goes below
    state->finished = true;
    state->waiting = nullptr;
    auto h = std::exchange(state->handle, nullptr);
    if (h) h.destroy();
}

void report_task_exception(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "webui: a task ended with an error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "webui: a task ended with an error\n");
    }
}

void ScopeNode::dependency_changed() {
    if (runtime != nullptr) runtime->mark_dirty(this);
}

std::shared_ptr<Scheduler> current_scheduler() {
    return g_runtime ? g_runtime->options.scheduler : nullptr;
}

RuntimeImpl::RuntimeImpl(RuntimeOptions opts) : options(std::move(opts)), router(options.initial_route) {}

RuntimeImpl::~RuntimeImpl() = default;

void RuntimeImpl::mount(Element root) {
    RuntimeEnter enter(this);
    if (root_) unmount();
    root_ = std::make_shared<ScopeNode>();
    root_->runtime = this;
    root_->serial = next_scope_serial_++;
    root_->spec = std::make_shared<RootSpec>(std::move(root));
    render(root_);
    flush();
}

void RuntimeImpl::unmount() {
    RuntimeEnter enter(this);
    if (!root_) return;
    auto root = std::move(root_);
    unmount_scope(root);
    html.clear();
    handler_by_identity_.clear();
    identity_by_id_.clear();
}

void RuntimeImpl::mark_dirty(ScopeNode* scope) {
    if (!scope->mounted || scope->dirty) return;
    scope->dirty = true;
    dirty_.push_back(scope->weak_from_this());
    if (!flush_posted_ && options.scheduler) {
        flush_posted_ = true;
        std::weak_ptr<bool> alive_flag = alive;
        options.scheduler->post([this, alive_flag] {
            if (alive_flag.lock()) flush();
        });
    }
}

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

namespace {
// A keyed element's part of the match keys below it; the length keeps "a/" + "b" apart from "a/b".
std::string key_segment(const std::string& key) {
    std::string segment = "e";
    segment += std::to_string(key.size());
    segment += ':';
    segment += key;
    segment += '/';
    return segment;
}
}  // namespace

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
            out += it->second->html;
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

bool RuntimeImpl::flush() {
    RuntimeEnter enter(this);
    flush_posted_ = false;
    for (int round = 0; round < 100 && !dirty_.empty(); ++round) {
        auto list = std::move(dirty_);
        dirty_.clear();
        std::vector<std::shared_ptr<ScopeNode>> scopes;
        for (auto& w : list) {
            if (auto s = w.lock(); s && s->mounted && s->dirty) scopes.push_back(std::move(s));
        }
        std::stable_sort(scopes.begin(), scopes.end(),
                         [](const auto& a, const auto& b) { return a->depth < b->depth; });
        for (auto& s : scopes) {
            if (s->mounted && s->dirty) render(s);
        }
    }
    if (!root_) return false;
    serialize(root_);
    if (root_->html == html) return false;
    html = root_->html;
    if (on_update) on_update();
    return true;
}

bool RuntimeImpl::dispatch(const std::vector<std::uint64_t>& ids, const Event& event) {
    RuntimeEnter enter(this);
    std::vector<EventHandler> handlers;
    for (auto id : ids) {
        auto it = identity_by_id_.find(id);
        if (it != identity_by_id_.end()) handlers.push_back(handler_by_identity_.at(it->second).handler);
    }
    if (handlers.empty()) return false;
    {
        ObserverScope not_observing{std::weak_ptr<Observer>()};
        for (const auto& handler : handlers) handler(event);
    }
    flush();
    return true;
}

std::shared_ptr<void> RuntimeImpl::find_root_context(std::type_index type) const {
    auto it = root_contexts_.find(type);
    return it == root_contexts_.end() ? nullptr : it->second;
}

void RuntimeImpl::provide_root_context(std::type_index type, std::shared_ptr<void> value) {
    root_contexts_[type] = std::move(value);
}

void RuntimeImpl::spawn(const std::shared_ptr<TaskState>& state, const std::shared_ptr<ScopeNode>& owner) {
    state->runtime = this;
    if (owner && owner->mounted) {
        state->owner = owner;
        std::erase_if(owner->tasks, [](const auto& t) { return t->finished; });
        owner->tasks.push_back(state);
    } else {
        std::erase_if(app_tasks_, [](const auto& t) { return t->finished; });
        app_tasks_.push_back(state);
    }
    std::weak_ptr<bool> alive_flag = alive;
    options.scheduler->post([state, alive_flag] {
        if (!alive_flag.lock() || state->finished || state->started) return;
        state->started = true;
        task_enter(*state);
        state->handle.resume();
    });
}

void RuntimeImpl::cancel(const std::shared_ptr<TaskState>& state) {
    if (state->finished) return;
    state->cancelled = true;
    if (!state->started) {
        state->finished = true;
        auto h = std::exchange(state->handle, nullptr);
        if (h) h.destroy();
        return;
    }
    if (state->waiting != nullptr && state->waiting->detach()) {
        state->waiting = nullptr;
        std::erase_if(cancelling, [](const auto& t) { return t->finished; });
        cancelling.push_back(state);
        std::weak_ptr<bool> alive_flag = alive;
        options.scheduler->post([state, alive_flag] {
            if (alive_flag.lock() && !state->finished && state->handle) state->handle.resume();
        });
    }
}

HookSlot& next_hook_slot(const std::type_info& type) {
    auto& scope = g_scope;
    if (!scope) fatal("hooks can only be used while a component renders");
    std::size_t index = scope->hook_index++;
    if (index < scope->hooks.size()) {
        auto& slot = scope->hooks[index];
        if (*slot.type != type) fatal("hooks were called in a different order than on the first render");
        return slot;
    }
    scope->hooks.push_back(HookSlot{nullptr, &type});
    return scope->hooks.back();
}

void provide_context_erased(std::type_index type, std::shared_ptr<void> value) {
    if (g_scope) {
        g_scope->contexts[type] = std::move(value);
    } else if (g_runtime) {
        g_runtime->provide_root_context(type, std::move(value));
    }
}

std::shared_ptr<void> find_context_erased(std::type_index type) {
    for (auto s = g_scope; s; s = s->parent.lock()) {
        if (auto it = s->contexts.find(type); it != s->contexts.end()) return it->second;
    }
    return g_runtime ? g_runtime->find_root_context(type) : nullptr;
}

void missing_context(const char* type_name) {
    fatal(std::string("no context of type ") + type_name + " was provided");
}

void add_drop(std::function<void()> fn) {
    if (g_scope) g_scope->drops.push_back(std::move(fn));
}

std::shared_ptr<KeyValueStore> current_store() {
    return g_runtime ? g_runtime->options.store : nullptr;
}

std::shared_ptr<void>& persisted_cell(const std::string& key) {
    if (!g_runtime) fatal("persisted signals need a runtime");
    return g_runtime->persisted[key];
}

void report_store_error(const std::string& key, const std::string& error) {
    std::fprintf(stderr, "webui: cannot store \"%s\": %s\n", key.c_str(), error.c_str());
}

}  // namespace detail

void use_drop(std::function<void()> fn) {
    auto& slot = detail::next_hook_slot(typeid(detail::DropTag));
    if (!slot.value) {
        slot.value = std::make_shared<int>(0);
        detail::add_drop(std::move(fn));
    }
}

quor::Result<void, quor::platform::ShortcutError> use_global_shortcut(
    quor::platform::KeyCombination combination, std::function<void(quor::platform::ShortcutState)> handler) {
    using detail::ShortcutHook;
    auto& slot = detail::next_hook_slot(typeid(ShortcutHook));
    if (!slot.value) {
        auto* rt = detail::g_runtime;
        auto scope = detail::g_scope;
        quor::Result<void, quor::platform::ShortcutError> result =
            quor::Err{quor::platform::ShortcutError{"no global shortcuts on this platform"}};
        if (rt != nullptr && rt->options.shortcuts) {
            auto alive = std::make_shared<std::atomic<bool>>(true);
            std::weak_ptr<Scheduler> scheduler = rt->options.scheduler;
            std::weak_ptr<detail::ScopeNode> owner = scope;
            auto fn =
                std::make_shared<std::function<void(quor::platform::ShortcutState)>>(std::move(handler));
            result = rt->options.shortcuts->register_shortcut(
                combination, [scheduler, alive, owner, fn, rt](quor::platform::ShortcutState state) {
                    auto s = scheduler.lock();
                    if (!s) return;
                    s->post([alive, owner, fn, state, rt] {
                        if (!*alive) return;
                        detail::RuntimeEnter in_runtime(rt);
                        detail::ScopeEnter enter(owner);
                        (*fn)(state);
                    });
                });
            if (result) {
                std::weak_ptr<quor::platform::GlobalShortcuts> shortcuts = rt->options.shortcuts;
                scope->finalizers.push_back([shortcuts, combination, alive] {
                    *alive = false;
                    if (auto s = shortcuts.lock()) s->unregister_shortcut(combination);
                });
            }
        }
        slot.value = std::make_shared<ShortcutHook>(ShortcutHook{std::move(result)});
    }
    return static_cast<ShortcutHook*>(slot.value.get())->result;
}

Task::~Task() {
    if (state_ && state_->handle && !state_->started) {
        auto h = std::exchange(state_->handle, nullptr);
        state_->finished = true;
        h.destroy();
    }
}

void TaskHandle::cancel() const {
    auto s = state_.lock();
    if (!s || !detail::g_runtime) return;
    detail::g_runtime->cancel(s);
}
bool TaskHandle::finished() const {
    auto s = state_.lock();
    return !s || s->finished;
}

TaskHandle spawn(Task task) {
    auto* rt = detail::g_runtime;
    if (rt == nullptr) detail::fatal("tasks need a runtime");
    auto state = task.release();
    rt->spawn(state, detail::g_scope);
    return TaskHandle(state);
}

TaskHandle spawn_forever(Task task) {
    auto* rt = detail::g_runtime;
    if (rt == nullptr) detail::fatal("tasks need a runtime");
    auto state = task.release();
    rt->spawn(state, nullptr);
    return TaskHandle(state);
}

void SleepFor::await_suspend(std::coroutine_handle<> h) {
    auto scheduler = detail::current_scheduler();
    if (!scheduler) detail::fatal("sleep_for needs a runtime");
    armed_ = true;
    timer_ = scheduler->post_after(delay_, [this, h] {
        armed_ = false;
        h.resume();
    });
}

bool SleepFor::detach() {
    if (!armed_) return false;
    armed_ = false;
    if (auto scheduler = detail::current_scheduler()) scheduler->cancel(timer_);
    return true;
}

// ---- Runtime facade ----

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<detail::RuntimeImpl>(std::move(options))) {
    if (!impl_->options.scheduler) impl_->options.scheduler = std::make_shared<ManualScheduler>();
    impl_->previous_current_ = std::exchange(detail::g_runtime, impl_.get());
    impl_->facade_ = this;
}

Runtime::~Runtime() {
    auto* previous = detail::g_runtime;
    detail::g_runtime = impl_.get();
    impl_->unmount();
    for (auto& t : impl_->app_tasks_) impl_->cancel(t);
    *impl_->alive = false;
    // Tasks let go of their waits above; end them now, the loop that would have resumed them is going.
    auto end_now = [](const std::shared_ptr<detail::TaskState>& t) {
        if (!t->finished && t->started && t->cancelled && t->waiting == nullptr && t->handle && !t->inside) {
            t->handle.resume();
        }
    };
    auto cancelling = std::move(impl_->cancelling);
    for (auto& t : cancelling) end_now(t);
    impl_->persisted.clear();
    detail::g_runtime = previous == impl_.get() ? impl_->previous_current_ : previous;
}

void Runtime::provide_root_context_erased(std::type_index type, std::shared_ptr<void> value) {
    impl_->provide_root_context(type, std::move(value));
}
void Runtime::mount(Element root) {
    impl_->mount(std::move(root));
}
void Runtime::unmount() {
    impl_->unmount();
}
bool Runtime::flush() {
    return impl_->flush();
}
bool Runtime::dispatch(std::uint64_t id, const Event& event) {
    return impl_->dispatch({id}, event);
}
bool Runtime::dispatch(const std::vector<std::uint64_t>& ids, const Event& event) {
    return impl_->dispatch(ids, event);
}
const std::string& Runtime::html() const {
    return impl_->html;
}
std::vector<DomNode> Runtime::document() const {
    return impl_->document();
}
void Runtime::set_on_update(std::function<void()> on_update) {
    impl_->on_update = std::move(on_update);
}
Router Runtime::router() const {
    return impl_->router;
}
std::optional<Signal<ToastManager>> Runtime::toasts() const {
    return impl_->toasts;
}
Scheduler& Runtime::scheduler() const {
    return *impl_->options.scheduler;
}
const RuntimeOptions& Runtime::options() const {
    return impl_->options;
}
std::uint64_t Runtime::render_count() const {
    return impl_->renders;
}

Runtime& current_runtime() {
    if (detail::g_runtime == nullptr || detail::g_runtime->facade_ == nullptr)
        detail::fatal("no runtime on this thread");
    return *detail::g_runtime->facade_;
}

Clock::time_point now() {
    if (detail::g_runtime == nullptr) return Clock::now();
    return detail::g_runtime->options.scheduler->now();
}

Router use_router() {
    return current_runtime().router();
}

}  // namespace webui
