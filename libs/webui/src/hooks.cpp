// The hooks that need the runtime: hook slots by position, contexts, drops, persisted cells,
// global shortcuts and the router.
#include <atomic>
#include <cstdio>

#include "runtime_impl.hpp"

namespace webui {

namespace detail {

namespace {
// Gives hooks their memory between renders and ties what they set up to the component's life.
// While a component renders, `g_scope` points to it, and each hook call takes the next slot by
// position: the first render fills the slots and later ones find them again, so hooks have to run
// in the same order every time. Contexts are looked up from the current scope outwards, and drops
// and finalizers wait in the scope until it is unmounted.
struct DropTag {};
struct ShortcutHook {
    quor::Result<void, quor::platform::ShortcutError> result;
};
}  // namespace

HookSlot& next_hook_slot(const std::type_info& type) {
    auto& scope = g_scope;
    if (!scope) fatal("hooks can only be used while a component renders");
    // Rendering resets the index to 0, so the third call of a render gets index 2: appended on the
    // first render, found again after that.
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
    // The nearest provider wins; the runtime's root contexts come last.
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
    // A new key gets a null pointer here; the reference lets the caller fill the cell, which later
    // calls with that key then share.
    return g_runtime->persisted[key];
}

void report_store_error(const std::string& key, const std::string& error) {
    std::fprintf(stderr, "webui: cannot store \"%s\": %s\n", key.c_str(), error.c_str());
}

}  // namespace detail

void use_drop(std::function<void()> fn) {
    auto& slot = detail::next_hook_slot(typeid(detail::DropTag));
    // Only the first render's closure is kept; the slot's value is a mere marker that it was
    // added.
    if (!slot.value) {
        slot.value = std::make_shared<int>(0);
        detail::add_drop(std::move(fn));
    }
}

quor::Result<void, quor::platform::ShortcutError> use_global_shortcut(
    quor::platform::KeyCombination combination, std::function<void(quor::platform::ShortcutState)> handler) {
    using detail::ShortcutHook;
    auto& slot = detail::next_hook_slot(typeid(ShortcutHook));
    // Registers on the first render only; later ones return the stored result and ignore their new
    // arguments.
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
                    // The handler runs as a scheduler job, not inside the shortcut callback.
                    s->post([alive, owner, fn, state, rt] {
                        // Checked when the job runs, so a press posted before the unmount is
                        // dropped and `rt` isn't used after it.
                        if (!*alive) return;
                        detail::RuntimeEnter in_runtime(rt);
                        detail::ScopeEnter enter(owner);
                        (*fn)(state);
                    });
                });
            // A failed registration leaves nothing to undo, so only a successful one adds a
            // finalizer.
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

Router use_router() {
    return current_runtime().router();
}

}  // namespace webui
