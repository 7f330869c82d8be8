// The test harness: a runtime on a manual scheduler, queried and clicked like a page.
#include "webui/testing.hpp"

#include <gtest/gtest.h>

#include <random>

namespace webui::testing {

Query by_tag(std::string tag) {
    return Query{.tag = std::move(tag)};
}
Query by_text(std::string text) {
    return Query{.text = std::move(text)};
}
Query by_class(std::string class_name) {
    return Query{.class_ = std::move(class_name)};
}
Query by_attr(std::string name, std::optional<std::string> value) {
    return Query{.attr = std::move(name), .attr_value = std::move(value)};
}

namespace {
// Query fields that are not set accept anything, so an empty Query matches each element, while
// other kinds of node never match. The text must be equal as a whole: "Save" does not match a
// button reading "Save all".
bool matches(const DomNode& n, const Query& q) {
    if (n.kind != NodeKind::Element) return false;
    if (q.tag && n.tag != *q.tag) return false;
    if (q.class_ && !n.has_class(*q.class_)) return false;
    if (q.attr) {
        auto v = n.attribute(*q.attr);
        if (!v) return false;
        if (q.attr_value && *v != *q.attr_value) return false;
    }
    if (q.text && n.text_content() != *q.text) return false;
    return true;
}

/// Depth first, document order; with a text query the innermost elements come first among
/// equal texts, so `by_text` finds the button rather than the page around it.
void collect(const std::vector<DomNode>& nodes, const Query& q, std::vector<DomNode>& out,
             std::vector<std::vector<const DomNode*>>* paths, std::vector<const DomNode*>& stack) {
    for (const auto& n : nodes) {
        // The stack holds the way from a top-level node down to n. Its entries point into the
        // caller's node vectors, so recorded paths are usable only while that document is alive.
        stack.push_back(&n);
        // Children are collected before n is tested, so this remembers where n belongs. With
        // before at 2 and two matches below n, those land at 2 and 3; n is then inserted at 2 and
        // they move to 3 and 4, which restores document order.
        std::size_t before = out.size();
        collect(n.children, q, out, paths, stack);
        bool inner_match = out.size() > before;
        // In a text query an element is left out once something inside it matched: of a div around
        // a button, both with the text "Save", only the button is returned.
        if (matches(n, q) && !(q.text && inner_match)) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(before), n);
            // Inserted at the same index as in out, so the first path belongs to the first match.
            if (paths) paths->insert(paths->begin() + static_cast<std::ptrdiff_t>(before), stack);
        }
        stack.pop_back();
    }
}
}  // namespace

Harness::Harness(HarnessOptions options)
    : scheduler_(std::make_shared<ManualScheduler>()),
      shortcuts_(std::make_shared<quor::platform::FakeGlobalShortcuts>()) {
    if (options.store_folder) {
        store_folder_ = *options.store_folder;
    } else {
        std::random_device rd;
        store_folder_ = std::filesystem::temp_directory_path() /
                        ("webui-store-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        // Set only for the generated folder; the destructor leaves a folder given by the caller in
        // place, so a later harness can open it again.
        owns_store_folder_ = true;
    }
    runtime_ = std::make_unique<Runtime>(RuntimeOptions{
        scheduler_, std::make_shared<KeyValueStore>(store_folder_), shortcuts_, options.initial_route});
}

Harness::~Harness() {
    // The runtime ends before its store folder is deleted. The error_code overload below keeps a
    // failed removal from throwing out of the destructor.
    runtime_.reset();
    if (owns_store_folder_) {
        std::error_code ec;
        std::filesystem::remove_all(store_folder_, ec);
    }
}

void Harness::mount(Element root) {
    runtime_->mount(std::move(root));
    run_pending();
}

void Harness::unmount() {
    runtime_->unmount();
    run_pending();
}

void Harness::run_pending() {
    // Jobs can change state and a flush can post new jobs, so both repeat until one pass does
    // neither. The limit of 1000 passes ends the loop even if a job keeps posting itself.
    for (int i = 0; i < 1000; ++i) {
        bool ran = scheduler_->run_pending() > 0;
        bool changed = runtime_->flush();
        if (!ran && !changed) return;
    }
}

void Harness::advance(std::chrono::milliseconds by) {
    scheduler_->advance(by);
    run_pending();
}

std::string Harness::html() const {
    return runtime_->html();
}

std::vector<DomNode> Harness::find_all(const Query& query) const {
    std::vector<DomNode> out;
    std::vector<const DomNode*> stack;
    // Kept in a local because the stack points into it; the matches are copied to out and outlive
    // it.
    auto doc = runtime_->document();
    collect(doc, query, out, nullptr, stack);
    return out;
}

std::optional<DomNode> Harness::find(const Query& query) const {
    auto all = find_all(query);
    if (all.empty()) return std::nullopt;
    return all.front();
}

DomNode Harness::get(const Query& query) const {
    auto found = find(query);
    if (!found) {
        // ADD_FAILURE does not stop the test, so the caller carries on with a default node.
        ADD_FAILURE() << "no element matches the query in:\n" << html();
        return {};
    }
    return *found;
}

bool Harness::fire(const Query& query, const Event& event) {
    auto doc = runtime_->document();
    std::vector<DomNode> out;
    std::vector<std::vector<const DomNode*>> paths;
    std::vector<const DomNode*> stack;
    collect(doc, query, out, &paths, stack);
    if (paths.empty()) return false;
    std::vector<std::uint64_t> ids;
    const auto& path = paths.front();
    // Walks from the matched element outwards, the order in which an event bubbles. For a button
    // inside a div the path is div, button, and the ids are the button's listener, then the div's.
    // Elements without a listener for this event type add nothing.
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (auto id = (*it)->listener(event.type)) ids.push_back(*id);
    }
    bool any = runtime_->dispatch(ids, event);
    // Settles the page before returning, so a test can check the effects of the handlers right
    // after the call.
    run_pending();
    return any;
}

bool Harness::click(const Query& query) {
    return fire(query, Event{"click", ""});
}
bool Harness::input(const Query& query, std::string value) {
    return fire(query, Event{"input", std::move(value)});
}

Router Harness::router() const {
    return runtime_->router();
}
std::string Harness::route() const {
    return runtime_->router().history().back();
}
std::vector<Toast> Harness::toasts() const {
    // Without a toast manager in the runtime the result is an empty list.
    auto t = runtime_->toasts();
    return t ? t->peek().toasts() : std::vector<Toast>{};
}
quor::platform::FakeGlobalShortcuts& Harness::shortcuts() {
    return *shortcuts_;
}
const std::filesystem::path& Harness::store_folder() const {
    return store_folder_;
}
ManualScheduler& Harness::scheduler() {
    return *scheduler_;
}
Runtime& Harness::runtime() {
    return *runtime_;
}

}  // namespace webui::testing
