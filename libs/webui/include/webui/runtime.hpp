// The runtime: holds the component tree, re-renders the components whose signals or properties
// changed, serialises the document to HTML and routes events to their handlers by id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/global_shortcut.hpp"
#include "webui/element.hpp"
#include "webui/router.hpp"
#include "webui/scheduler.hpp"
#include "webui/store.hpp"
#include "webui/toast.hpp"

namespace webui {

/// One node of the rendered document (components expanded), as the tests query it.
struct DomNode {
    NodeKind kind = NodeKind::Element;  ///< Element, Text or Raw
    std::string tag;
    std::string text;  ///< Text: the text; Raw: the markup
    std::vector<Attribute> attributes;
    /// Event type and handler id, in the order given.
    std::vector<std::pair<std::string, std::uint64_t>> listeners;
    std::vector<DomNode> children;

    /// All text below this node, concatenated.
    [[nodiscard]] std::string text_content() const;
    [[nodiscard]] std::optional<std::string> attribute(std::string_view name) const;
    [[nodiscard]] bool has_attribute(std::string_view name) const;
    /// Whether the class attribute holds `name` as one of its blank-separated words.
    [[nodiscard]] bool has_class(std::string_view name) const;
    /// The handler id for `event`, if the node listens to it.
    [[nodiscard]] std::optional<std::uint64_t> listener(std::string_view event) const;
};

/// What the runtime works with.
struct RuntimeOptions {
    std::shared_ptr<Scheduler> scheduler{};
    /// The persisted key-value store (none: persisted signals live in memory only).
    std::shared_ptr<KeyValueStore> store{};
    /// Global shortcuts of the platform (none: every registration fails).
    std::shared_ptr<quor::platform::GlobalShortcuts> shortcuts{};
    std::string initial_route = "/";
};

namespace detail {
class RuntimeImpl;
}

/// One UI: a root component and everything it owns. Lives on the UI thread; one at a time per
/// thread is current (the hooks find it).
class Runtime {
  public:
    explicit Runtime(RuntimeOptions options);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    /// A context every component can find (provide before `mount`).
    template <class T>
    void provide_root_context(T value) {
        provide_root_context_erased(std::type_index(typeid(T)), std::make_shared<T>(std::move(value)));
    }
    /// Renders `root` (usually `component(App)`) for the first time.
    void mount(Element root);
    /// Unmounts everything (drops run, tasks end).
    void unmount();

    /// Re-renders what changed since the last flush; true when the document changed. The runtime
    /// also schedules this itself after each change.
    bool flush();
    /// Runs the handler with `id` (as found in the document) with `event`, then flushes; false for
    /// an unknown id (a stale event from an older document).
    bool dispatch(std::uint64_t id, const Event& event);
    /// One event seen by several listeners (the target's, then its ancestors'): every handler is
    /// taken from the same document before any runs, then one flush. False when none is known.
    bool dispatch(const std::vector<std::uint64_t>& ids, const Event& event);

    /// The document's HTML (the content of the page body).
    [[nodiscard]] const std::string& html() const;
    /// A copy of the rendered document's top-level nodes.
    [[nodiscard]] std::vector<DomNode> document() const;
    /// Called after every flush that changed the document.
    void set_on_update(std::function<void()> on_update);

    [[nodiscard]] Router router() const;
    /// The toast manager made by `use_toast_manager`, if any.
    [[nodiscard]] std::optional<Signal<ToastManager>> toasts() const;
    [[nodiscard]] Scheduler& scheduler() const;
    [[nodiscard]] const RuntimeOptions& options() const;
    /// Number of component renders so far (for tests and benchmarks).
    [[nodiscard]] std::uint64_t render_count() const;

  private:
    void provide_root_context_erased(std::type_index type, std::shared_ptr<void> value);
    std::unique_ptr<detail::RuntimeImpl> impl_;
};

/// The current thread's runtime; fatal when there is none.
[[nodiscard]] Runtime& current_runtime();
/// The current runtime's clock.
[[nodiscard]] Clock::time_point now();

}  // namespace webui
