// The runtime: the current runtime and component on this thread, mounting, the dirty queue and its
// flush, event dispatch by handler id, and the `Runtime` facade. Rendering and matching instances
// are in reconcile.cpp, the HTML and handler ids in serialize.cpp, tasks in tasks.cpp, the hooks in
// hooks.cpp.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime_impl.hpp"

namespace webui {

namespace detail {

// Runs mounted components: a changed reactive value marks scopes dirty, and a flush renders them,
// writes the document again and reports a change in its HTML. Mounting, flushing and dispatching
// make their runtime current on the thread while they run, so the code they call can find it
// without being handed it. A dirty mark posts a flush to the scheduler, while mounting and event
// dispatch flush at once.
thread_local RuntimeImpl* g_runtime = nullptr;
thread_local std::shared_ptr<ScopeNode> g_scope;

void fatal(const std::string& message) {
    std::fprintf(stderr, "webui: %s\n", message.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {
/// The root instance renders the element handed to `mount`.
struct RootSpec final : ComponentSpec {
    explicit RootSpec(Element e) : element(std::move(e)) {}
    Element element;
    [[nodiscard]] std::uintptr_t function_id() const noexcept override { return 0; }
    [[nodiscard]] Element render() const override { return element; }
    [[nodiscard]] bool same_props(const ComponentSpec&) const override { return true; }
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

// Changes nothing when the scope is already gone. The destructor needs entered_ to know this,
// because an empty previous_ is also the right value to restore when no scope was current.
ScopeEnter::ScopeEnter(const std::weak_ptr<ScopeNode>& scope) {
    if (auto s = scope.lock()) {
        previous_ = std::exchange(g_scope, std::move(s));
        entered_ = true;
    }
}
ScopeEnter::~ScopeEnter() {
    if (entered_) g_scope = std::move(previous_);
}

void ScopeNode::dependency_changed() {
    if (runtime != nullptr) runtime->mark_dirty(this);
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
    // Taken out of root_ first, so a flush reached during the teardown finds no root and stops
    // before serializing.
    auto root = std::move(root_);
    unmount_scope(root);
    html.clear();
    // The id counter is not reset, so a late event with an old id finds no handler instead of a
    // new one.
    handler_by_identity_.clear();
    identity_by_id_.clear();
}

void RuntimeImpl::mark_dirty(ScopeNode* scope) {
    if (!scope->mounted || scope->dirty) return;
    scope->dirty = true;
    dirty_.push_back(scope->weak_from_this());
    // Marks made before the flush share one posted job; flush clears flush_posted_, so the next
    // mark posts again.
    if (!flush_posted_ && options.scheduler) {
        flush_posted_ = true;
        // The job may run after the runtime is gone; the flag has then expired and the job does
        // nothing.
        std::weak_ptr<bool> alive_flag = alive;
        options.scheduler->post([this, alive_flag] {
            if (alive_flag.lock()) flush();
        });
    }
}

bool RuntimeImpl::flush() {
    RuntimeEnter enter(this);
    flush_posted_ = false;
    // Rendering can mark more scopes, so the queue is emptied in rounds. The limit of 100 stops
    // components that mark each other on every render from holding the thread here.
    for (int round = 0; round < 100 && !dirty_.empty(); ++round) {
        auto list = std::move(dirty_);
        dirty_.clear();
        std::vector<std::shared_ptr<ScopeNode>> scopes;
        for (auto& w : list) {
            if (auto s = w.lock(); s && s->mounted && s->dirty) scopes.push_back(std::move(s));
        }
        // Parents go before children: depths 2, 0, 1 run as 0, 1, 2. A parent's render may unmount
        // a child before its turn, hence the second check in the loop below.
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

// Handlers are copied out before the first one runs, since a handler may unmount the page and so
// clear the tables searched here. Unknown ids are skipped, and the result is false when no id is
// known.
bool RuntimeImpl::dispatch(const std::vector<std::uint64_t>& ids, const Event& event) {
    RuntimeEnter enter(this);
    std::vector<EventHandler> handlers;
    for (auto id : ids) {
        auto it = identity_by_id_.find(id);
        if (it != identity_by_id_.end()) handlers.push_back(handler_by_identity_.at(it->second).handler);
    }
    if (handlers.empty()) return false;
    {
        // Without a current observer, values read by a handler subscribe nobody to their changes.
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

}  // namespace detail

// ---- Runtime facade ----

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<detail::RuntimeImpl>(std::move(options))) {
    // Must be set before the runtime is used, because now() and scheduler() follow the pointer
    // without a check.
    if (!impl_->options.scheduler) impl_->options.scheduler = std::make_shared<ManualScheduler>();
    impl_->previous_current_ = std::exchange(detail::g_runtime, impl_.get());
    impl_->facade_ = this;
}

Runtime::~Runtime() {
    auto* previous = detail::g_runtime;
    // Cleanup that asks for the current runtime must get this one, even if another was current
    // when destruction began; that other one is put back at the end.
    detail::g_runtime = impl_.get();
    impl_->unmount();
    impl_->end_tasks();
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

// Under a ManualScheduler this follows the simulated clock; with no runtime on the thread it reads
// the real one.
Clock::time_point now() {
    if (detail::g_runtime == nullptr) return Clock::now();
    return detail::g_runtime->options.scheduler->now();
}

}  // namespace webui
