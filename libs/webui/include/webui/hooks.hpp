// Hooks of a component, kept by call position across renders: state, memos, one-time values and
// actions, channels, contexts, unmount callbacks, global shortcuts and signals persisted in the
// key-value store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>

#include "platform/global_shortcut.hpp"
#include "platform/result.hpp"
#include "webui/channel.hpp"
#include "webui/signal.hpp"
#include "webui/store.hpp"

namespace webui {

namespace detail {
struct HookSlot {
    std::shared_ptr<void> value;
    const std::type_info* type = nullptr;
};
/// The next hook slot of the rendering component; fatal outside a render or when the hook at this
/// position had another type on an earlier render.
HookSlot& next_hook_slot(const std::type_info& type);
void provide_context_erased(std::type_index type, std::shared_ptr<void> value);
/// Searches the current component, then its ancestors, then the app's root contexts.
[[nodiscard]] std::shared_ptr<void> find_context_erased(std::type_index type);
[[noreturn]] void missing_context(const char* type_name);
void add_drop(std::function<void()> fn);
[[nodiscard]] std::shared_ptr<KeyValueStore> current_store();
/// Cells of persisted keys, one per key for the whole app.
[[nodiscard]] std::shared_ptr<void>& persisted_cell(const std::string& key);
void report_store_error(const std::string& key, const std::string& error);
}  // namespace detail

/// A value made once, on the first render, by `init()`; the same object on every later render.
template <class F>
auto& use_hook(F&& init) {
    using T = std::remove_cvref_t<std::invoke_result_t<F&>>;
    auto& slot = detail::next_hook_slot(typeid(T));
    if (!slot.value) slot.value = std::make_shared<T>(init());
    return *static_cast<T*>(slot.value.get());
}

/// Runs `fn` once, on the first render (starting the component's tasks, hooking up listeners).
template <class F>
void use_once(F&& fn) {
    struct Ran {};
    static_cast<void>(use_hook([&] {
        fn();
        return Ran{};
    }));
}

/// The ends of a channel made for one component instance: copy `sender` into handlers and
/// listeners, hand `receiver` to the task that reads it.
template <class T>
struct ChannelEnds {
    Sender<T> sender;
    std::shared_ptr<Receiver<T>> receiver;
};

/// A channel made on the first render; the same ends on every later render.
template <class T>
ChannelEnds<T>& use_channel() {
    return use_hook([] {
        auto [sender, receiver] = channel<T>();
        return ChannelEnds<T>{std::move(sender), std::make_shared<Receiver<T>>(std::move(receiver))};
    });
}

/// A state cell made on the first render from `init` (a value, or a function giving it).
template <class F>
requires std::invocable<F&> Signal<std::remove_cvref_t<std::invoke_result_t<F&>>> use_signal(F&& init) {
    using T = std::remove_cvref_t<std::invoke_result_t<F&>>;
    return use_hook([&] { return Signal<T>(init()); });
}
template <class T>
requires(!std::invocable<T&>) Signal<T> use_signal(T init) {
    return use_hook([&] { return Signal<T>(std::move(init)); });
}

/// A memo made on the first render; recomputed whenever what `fn` read changes.
template <class F>
Memo<std::remove_cvref_t<std::invoke_result_t<F&>>> use_memo(F&& fn) {
    using T = std::remove_cvref_t<std::invoke_result_t<F&>>;
    return use_hook([&] { return Memo<T>(std::function<T()>(std::forward<F>(fn))); });
}

/// Provides `value` to this component and everything below it, found by its type. Made on the
/// first render; `value` is ignored on later renders. Returns the provided value.
template <class T>
T& provide_context(T value) {
    auto& slot = use_hook([&] { return std::make_shared<T>(std::move(value)); });
    use_once([&] { detail::provide_context_erased(std::type_index(typeid(T)), slot); });
    return *slot;
}

/// Like `provide_context`, with the value made by `init()` only on the first render.
template <class F>
auto& use_context_provider(F&& init) {
    using T = std::remove_cvref_t<std::invoke_result_t<F&>>;
    auto& slot = use_hook([&] { return std::make_shared<T>(init()); });
    use_once([&] { detail::provide_context_erased(std::type_index(typeid(T)), slot); });
    return *slot;
}

/// The nearest provided value of type `T`, if any.
template <class T>
[[nodiscard]] std::optional<T> try_use_context() {
    auto found = detail::find_context_erased(std::type_index(typeid(T)));
    if (!found) return std::nullopt;
    return *static_cast<T*>(found.get());
}

/// The nearest provided value of type `T` (a copy; contexts are handles). Fatal when missing.
template <class T>
[[nodiscard]] T use_context() {
    auto found = detail::find_context_erased(std::type_index(typeid(T)));
    if (!found) detail::missing_context(typeid(T).name());
    return *static_cast<T*>(found.get());
}

/// Runs `fn` once when the component unmounts (registered on the first render).
void use_drop(std::function<void()> fn);

/// Registers `combination` with the platform's global shortcuts on the first render and gives it
/// back on unmount. `handler` runs on the UI thread for every press and release. Returns the
/// registration's result (the same on every render).
quor::Result<void, quor::platform::ShortcutError> use_global_shortcut(
    quor::platform::KeyCombination combination, std::function<void(quor::platform::ShortcutState)> handler);

/// A signal bound to `key` of the app's key-value store. Every holder of the same key in the app
/// shares one cell; each write goes to the key's file at once. A missing or undecodable file
/// counts as absent: `default_value()` applies and is written back.
template <class T, class F>
Signal<T> persisted_signal(const std::string& key, F&& default_value) {
    auto& cell_slot = detail::persisted_cell(key);
    if (cell_slot) return Signal<T>(std::static_pointer_cast<detail::Cell<T>>(cell_slot));
    auto store = detail::current_store();
    std::optional<T> stored = store ? store->template get<T>(key) : std::nullopt;
    bool write_back = !stored.has_value();
    auto cell = std::make_shared<detail::Cell<T>>(stored ? std::move(*stored) : T(default_value()));
    std::weak_ptr<KeyValueStore> weak_store = store;
    cell->on_write = [weak_store, key](const T& value) {
        if (auto s = weak_store.lock()) {
            if (auto written = s->put(key, value); !written) detail::report_store_error(key, written.error());
        }
    };
    if (write_back && cell->on_write) cell->on_write(cell->value);
    cell_slot = cell;
    return Signal<T>(cell);
}

/// Hook form of `persisted_signal`, bound on the first render.
template <class T, class F>
Signal<T> use_persistent(const std::string& key, F&& default_value) {
    return use_hook([&] { return persisted_signal<T>(key, std::forward<F>(default_value)); });
}

}  // namespace webui
