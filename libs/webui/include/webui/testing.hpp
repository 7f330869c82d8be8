// Test harness: renders a component tree without any web view, on a manual clock, with fake
// global shortcuts and a store in a temporary folder; queries the document and fires events.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcut.hpp"
#include "webui/element.hpp"
#include "webui/runtime.hpp"
#include "webui/scheduler.hpp"

namespace webui::testing {

/// Which elements a query takes; every given part must hold.
struct Query {
    std::optional<std::string> tag{};
    /// The element's whole text content, compared exactly.
    std::optional<std::string> text{};
    /// One word of the class attribute.
    std::optional<std::string> class_{};
    /// An attribute present, with `attr_value` if given.
    std::optional<std::string> attr{};
    std::optional<std::string> attr_value{};
};

[[nodiscard]] Query by_tag(std::string tag);
[[nodiscard]] Query by_text(std::string text);
[[nodiscard]] Query by_class(std::string class_name);
[[nodiscard]] Query by_attr(std::string name, std::optional<std::string> value = std::nullopt);

struct HarnessOptions {
    /// The store's folder (none: a fresh temporary folder, removed with the harness).
    std::optional<std::filesystem::path> store_folder{};
    std::string initial_route = "/";
};

/// A runtime on a manual scheduler. Tasks and re-renders happen only in `run_pending` and
/// `advance` (and right after `mount`, `click` and `input`, which run pending work).
class Harness {
  public:
    explicit Harness(HarnessOptions options = {});
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    template <class T>
    void provide(T value) {
        runtime_->provide_root_context(std::move(value));
    }
    /// Renders `root` and runs pending work.
    void mount(Element root);
    /// Unmounts the tree and runs pending work.
    void unmount();

    /// Runs posted jobs, tasks and re-renders until nothing is left.
    void run_pending();
    /// Moves the clock, firing due timers in order (each followed by pending work).
    void advance(std::chrono::milliseconds by);

    [[nodiscard]] std::string html() const;
    [[nodiscard]] std::vector<DomNode> find_all(const Query& query) const;
    /// The first match in document order.
    [[nodiscard]] std::optional<DomNode> find(const Query& query) const;
    /// The first match; fails the test (and returns an empty node) when none matches.
    [[nodiscard]] DomNode get(const Query& query) const;

    /// Fires "click" on the first match: the handlers of it and its ancestors, innermost first,
    /// as the page's bubbling does. False when nothing matches or nothing listens.
    bool click(const Query& query);
    /// Fires "input" with `value` on the first match (its handlers and its ancestors').
    bool input(const Query& query, std::string value);
    /// Fires `event` on the first match.
    bool fire(const Query& query, const Event& event);

    [[nodiscard]] Router router() const;
    [[nodiscard]] std::string route() const;
    /// The toasts of the manager made by `use_toast_manager` (empty when there is none).
    [[nodiscard]] std::vector<Toast> toasts() const;
    [[nodiscard]] quor::platform::FakeGlobalShortcuts& shortcuts();
    [[nodiscard]] const std::filesystem::path& store_folder() const;
    [[nodiscard]] ManualScheduler& scheduler();
    [[nodiscard]] Runtime& runtime();

  private:
    std::shared_ptr<ManualScheduler> scheduler_;
    std::shared_ptr<quor::platform::FakeGlobalShortcuts> shortcuts_;
    std::filesystem::path store_folder_;
    bool owns_store_folder_ = false;
    std::unique_ptr<Runtime> runtime_;
};

}  // namespace webui::testing
