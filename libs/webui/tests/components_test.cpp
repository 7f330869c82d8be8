// Components re-render only when what they read or their properties change; instances keep their
// hooks by position and key; memos, contexts, drops and hook order.
#include <gtest/gtest.h>

#include <map>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

using webui::el;
using webui::Element;
using webui::testing::by_attr;
using webui::testing::by_tag;
using webui::testing::by_text;

namespace {

// Counts renders by name: Label adds under its name property, Parent and Reader under fixed names.
// It is global, so SetUp has to clear it before each test's expected counts can start from zero.
std::map<std::string, int> renders;

struct LabelProps {
    std::string name;
    int value = 0;
    // Compares member by member. {"fixed", 1} equals the properties of the render before, so that
    // label is skipped, while {"a", 0} against {"a", 7} differs and renders again.
    friend bool operator==(const LabelProps&, const LabelProps&) = default;
};

Element Label(const LabelProps& p) {
    ++renders[p.name];
    return el("span").child(p.name + "=" + std::to_string(p.value));
}

struct CounterProps {
    std::string id;
    friend bool operator==(const CounterProps&, const CounterProps&) = default;
};

// A keyed card with its own state: clicks count up.
Element Counter(const CounterProps& p) {
    auto count = webui::use_signal(0);
    // The handler holds its own copy of the signal handle, and a set through that copy shows up in
    // the count read below. That get is what makes the button render again after a click.
    return el("button")
        .attr("data-id", p.id)
        .on_click([count] { count.set(count.peek() + 1); })
        .child(p.id + ":" + std::to_string(count.get()));
}

// These signals live outside the components, so a test can write them between renders.
struct Shared {
    webui::Signal<int> a{0};
    webui::Signal<int> b{0};
    webui::Signal<std::vector<std::string>> order{std::vector<std::string>{}};
};

// Set in SetUp and dereferenced without a check, so Reader, Parent and KeyedRows can render only
// inside a Components test.
Shared* shared = nullptr;

Element Reader() {
    ++renders["reader"];
    return el("em").child(std::to_string(shared->b.get()));
}

Element Parent() {
    ++renders["parent"];
    // This get and the one on order make Parent a reader of both, so a write to either runs it
    // again. Reading b here as well would break the test that expects a write to b to leave Parent
    // alone.
    int a = shared->a.get();
    std::vector<Element> counters;
    for (const auto& id : shared->order.get())
        counters.push_back(webui::component(Counter, CounterProps{id}).key(id));
    return el("div").children({webui::component(Label, LabelProps{"fixed", 1}),
                               webui::component(Label, LabelProps{"a", a}), webui::component(Reader),
                               el("div").children(std::move(counters))});
}

// Rows keyed on plain elements, each holding an unkeyed counter.
Element KeyedRows() {
    std::vector<Element> rows;
    // The counter has no key of its own, so its count can follow a reordered row only through the
    // key of the div around it.
    for (const auto& id : shared->order.get())
        rows.push_back(el("div").key(id).child(webui::component(Counter, CounterProps{id})));
    return el("div").children(std::move(rows));
}

// The document id of the row keyed `key`, as written in the markup.
std::string row_key(const std::string& html, const std::string& key) {
    // For key "x" this is e1:x/ and a closing quote: the key's length, the key, then the end of
    // the attribute. The quote matters, because an id that goes on after this row's part must not
    // match.
    const auto marker = "e" + std::to_string(key.size()) + ":" + key + "/\"";
    const auto end = html.find(marker);
    if (end == std::string::npos) return {};
    // Searches backwards from the marker to the start of its attribute, so the result is the whole
    // attribute text and two results can be compared directly.
    const auto start = html.rfind("data-qv-key=\"", end);
    return html.substr(start, end + marker.size() - start);
}

// The document id written on the element that carries `marker` (empty when it has none).
std::string key_of_tag(const std::string& html, const std::string& marker) {
    const auto at = html.find(marker);
    if (at == std::string::npos) return {};
    // Cuts out just the tag around the marker, so an id on a parent or child is not taken for this
    // element's. rfind also matches at the starting position itself, which lets a marker such as
    // <em work.
    const auto start = html.rfind('<', at);
    const auto end = html.find('>', at);
    const auto tag = html.substr(start, end - start);
    const auto key = tag.find("data-qv-key=\"");
    if (key == std::string::npos) return {};
    // The 13 skips data-qv-key=" with its opening quote, so the find lands on the closing one. The
    // + 1 keeps that quote in the result.
    return tag.substr(key, tag.find('"', key + 13) + 1 - key);
}

}  // namespace

namespace {
class Components : public ::testing::Test {
  protected:
    void SetUp() override {
        renders.clear();
        state = std::make_unique<Shared>();
        shared = state.get();
    }
    // The harness is local to the test body and already gone here, so no mounted component is left
    // to follow the pointer.
    void TearDown() override { shared = nullptr; }
    std::unique_ptr<Shared> state;
};
}  // namespace

TEST_F(Components, OnlyWhatReadAChangedSignalOrGotOtherPropsRendersAgain) {
    webui::testing::Harness h;
    h.mount(webui::component(Parent));
    EXPECT_EQ(renders["parent"], 1);
    EXPECT_EQ(renders["fixed"], 1);
    EXPECT_EQ(renders["reader"], 1);

    // b is read only by Reader: neither Parent nor the labels run again.
    shared->b.set(5);
    h.run_pending();
    EXPECT_EQ(renders["parent"], 1);
    EXPECT_EQ(renders["reader"], 2);
    EXPECT_EQ(h.get(by_tag("em")).text_content(), "5");

    // a is read by Parent: the label given a changes, the label with equal props does not.
    shared->a.set(7);
    h.run_pending();
    EXPECT_EQ(renders["parent"], 2);
    EXPECT_EQ(renders["a"], 2);
    EXPECT_EQ(renders["fixed"], 1);
    EXPECT_EQ(renders["reader"], 2);
    EXPECT_TRUE(h.find(by_text("a=7")));

    // A write of an equal value still re-renders the readers.
    shared->a.set(7);
    h.run_pending();
    EXPECT_EQ(renders["parent"], 3);
}

TEST_F(Components, KeyedInstancesKeepTheirStateWhenTheListChanges) {
    webui::testing::Harness h;
    shared->order.set({"x", "y", "z"});
    h.mount(webui::component(Parent));
    h.click(by_attr("data-id", "y"));
    h.click(by_attr("data-id", "y"));
    h.click(by_attr("data-id", "z"));
    // No run_pending comes between the clicks and this check: click itself has to leave the
    // document up to date.
    EXPECT_TRUE(h.find(by_text("y:2")));

    shared->order.set({"z", "w", "y"});  // x removed, w new, order changed
    h.run_pending();
    auto buttons = h.find_all(by_tag("button"));
    ASSERT_EQ(buttons.size(), 3U);
    // Matched by position, the old counts 0, 2, 1 would give z:0, w:2, y:1. Matched by key, z
    // keeps 1, y keeps 2 and the new w starts at 0.
    EXPECT_EQ(buttons[0].text_content(), "z:1");
    EXPECT_EQ(buttons[1].text_content(), "w:0");
    EXPECT_EQ(buttons[2].text_content(), "y:2");

    shared->order.set({"x"});  // a key that comes back starts afresh
    h.run_pending();
    EXPECT_EQ(h.get(by_tag("button")).text_content(), "x:0");
}

TEST_F(Components, KeyedInstancesCarryTheirDocumentIdOnTheirRoot) {
    webui::testing::Harness h;
    shared->order.set({"x", "y", "z"});
    h.mount(webui::component(Parent));
    const auto y_key = key_of_tag(h.html(), "data-id=\"y\"");
    const auto z_key = key_of_tag(h.html(), "data-id=\"z\"");
    // Stops here because two empty ids would compare equal further down and prove nothing.
    ASSERT_FALSE(z_key.empty()) << h.html();
    EXPECT_NE(y_key, z_key);
    EXPECT_NE(key_of_tag(h.html(), "data-id=\"x\""), z_key);
    // Unkeyed instances are matched by place and carry none.
    EXPECT_EQ(key_of_tag(h.html(), "<em"), "");

    // The middle one goes: the one after it keeps its id, by which the page keeps its node.
    shared->order.set({"x", "z"});
    h.run_pending();
    EXPECT_EQ(key_of_tag(h.html(), "data-id=\"z\""), z_key);
    EXPECT_EQ(h.html().find(y_key), std::string::npos);
}

TEST_F(Components, KeysOnElementsKeepWhatIsInsideWithTheirRow) {
    webui::testing::Harness h;
    shared->order.set({"x", "y"});
    h.mount(webui::component(KeyedRows));
    h.click(by_attr("data-id", "y"));
    h.click(by_attr("data-id", "y"));
    // Both ids are taken before the reorder, to be compared with those written after it.
    const auto x_key = row_key(h.html(), "x");
    const auto y_key = row_key(h.html(), "y");
    ASSERT_FALSE(x_key.empty()) << h.html();
    EXPECT_NE(x_key, y_key);

    shared->order.set({"y", "x"});
    h.run_pending();
    auto buttons = h.find_all(by_tag("button"));
    ASSERT_EQ(buttons.size(), 2U);
    EXPECT_EQ(buttons[0].text_content(), "y:2");
    EXPECT_EQ(buttons[1].text_content(), "x:0");
    // Each row keeps its document id, by which the page moves its node along.
    EXPECT_EQ(row_key(h.html(), "x"), x_key);
    EXPECT_EQ(row_key(h.html(), "y"), y_key);
    EXPECT_LT(h.html().find(y_key), h.html().find(x_key));
}

namespace {
int memo_runs = 0;
// Both pointers lead to locals of the test below and must be set before MemoUser is mounted.
webui::Signal<int>* memo_input = nullptr;
webui::Signal<int>* unrelated = nullptr;

Element MemoUser() {
    auto doubled = webui::use_memo([] {
        ++memo_runs;
        return memo_input->get() * 2;
    });
    // A memo that reads another memo. Input 1 gives 2, and 2 % 4 is 2, so "two"; input 2 gives 4,
    // so "four". memo_runs counts the first memo only.
    auto parity = webui::use_memo([doubled] { return doubled.get() % 4 == 0 ? "four" : "two"; });
    return el("p").children({std::to_string(doubled.get()), " ", std::string(parity.get()), " ",
                             std::to_string(unrelated->get())});
}
}  // namespace

TEST(Memos, RecomputeWhenTheirInputsChangeOnly) {
    // Declared before the harness and so destroyed after it: the mounted component does not
    // outlive the signals it reads.
    webui::Signal<int> input(1);
    webui::Signal<int> other(0);
    memo_input = &input;
    unrelated = &other;
    memo_runs = 0;
    webui::testing::Harness h;
    h.mount(webui::component(MemoUser));
    EXPECT_EQ(h.get(by_tag("p")).text_content(), "2 two 0");
    EXPECT_EQ(memo_runs, 1);

    other.set(3);  // re-renders the component but leaves the memo alone
    h.run_pending();
    EXPECT_EQ(memo_runs, 1);
    EXPECT_EQ(h.get(by_tag("p")).text_content(), "2 two 3");

    input.set(2);
    h.run_pending();
    EXPECT_EQ(memo_runs, 2);
    EXPECT_EQ(h.get(by_tag("p")).text_content(), "4 four 3");
}

namespace {
std::vector<std::string> events;
webui::Signal<bool>* show_child = nullptr;

struct Theme {
    std::string name;
};

Element Child() {
    // The context is found by its type alone; Host provides it and passes nothing through
    // properties.
    auto theme = webui::use_context<Theme>();
    // The function runs when the instance is first rendered and its result stays with the
    // instance, so each "hook made" stands for one new Child.
    auto& once = webui::use_hook([] {
        events.push_back("hook made");
        return 42;
    });
    webui::use_drop([] { events.push_back("dropped"); });
    return el("i").child(theme.name + std::to_string(once));
}

Element Host() {
    webui::provide_context(Theme{"dark"});
    // An empty Element stands for no child, so a false signal unmounts Child and its drop runs.
    return el("div").child(show_child->get() ? webui::component(Child) : Element());
}
}  // namespace

TEST(Hooks, UseHookRunsOnceContextsReachDescendantsDropRunsOnUnmount) {
    webui::Signal<bool> show(true);
    show_child = &show;
    events.clear();
    webui::testing::Harness h;
    h.mount(webui::component(Host));
    EXPECT_EQ(h.get(by_tag("i")).text_content(), "dark42");
    // Writing true over true still renders Host again. Child keeps its place and its instance, so
    // no second "hook made" and no "dropped" may appear.
    show.set(true);
    h.run_pending();
    EXPECT_EQ(events, (std::vector<std::string>{"hook made"}));

    show.set(false);
    h.run_pending();
    EXPECT_FALSE(h.find(by_tag("i")));
    EXPECT_EQ(events, (std::vector<std::string>{"hook made", "dropped"}));

    show.set(true);  // a new instance: its hooks start again
    h.run_pending();
    EXPECT_EQ(events, (std::vector<std::string>{"hook made", "dropped", "hook made"}));
}

namespace {
Element MissingContext() {
    auto theme = webui::use_context<Theme>();
    return el("p").child(theme.name);
}

webui::Signal<bool>* flip = nullptr;
// The first hook is a string signal when flip is true and an int signal when it is false. After
// the flip, the same hook position is asked for another type, which must be fatal.
Element ChangingHooks() {
    if (flip->get()) {
        auto s = webui::use_signal(std::string("x"));
        return el("p").child(s.get());
    }
    auto n = webui::use_signal(1);
    return el("p").child(std::to_string(n.get()));
}
}  // namespace

TEST(HooksDeathTest, MissingContextIsFatal) {
    // In this style the death test runs the test program anew for the dying statement instead of
    // going on in a plain fork, which matters once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            webui::testing::Harness h;
            h.mount(webui::component(MissingContext));
        },
        "no context of type");
}

TEST(HooksDeathTest, HooksInAnotherOrderAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The signal, the pointer and the harness are all made inside the statement, so they exist
    // only in the process that dies. The first mount must succeed; the second render is the one
    // that fails.
    EXPECT_DEATH(
        {
            webui::Signal<bool> f(false);
            flip = &f;
            webui::testing::Harness h;
            h.mount(webui::component(ChangingHooks));
            f.set(true);
            h.run_pending();
        },
        "different order");
}

namespace {
webui::Signal<std::string>* typed = nullptr;
Element Field() {
    // The added "!" tells the handler's result from the typed text: "ab" has to come back as "ab!"
    // in both the attribute and the paragraph.
    return el("div").children({el("input").attr("value", typed->get()).on_input([](const webui::Event& e) {
                                   typed->set(e.value + "!");
                               }),
                               el("p").child(typed->get())});
}
}  // namespace

TEST(Events, InputHandlersGetTheValueAndClicksBubbleToAncestors) {
    webui::Signal<std::string> value(std::string(""));
    typed = &value;
    webui::testing::Harness h;
    h.mount(webui::component(Field));
    // The result tells whether a handler got the event, as with click below.
    EXPECT_TRUE(h.input(by_tag("input"), "ab"));
    EXPECT_EQ(h.get(by_tag("p")).text_content(), "ab!");
    EXPECT_EQ(h.get(by_tag("input")).attribute("value"), "ab!");
    EXPECT_FALSE(h.click(by_tag("p")));  // nothing listens

    // The handlers capture this by reference, so it is declared before the harness that holds
    // them.
    std::vector<std::string> order;
    webui::testing::Harness h2;
    h2.mount(el("div")
                 .on_click([&] { order.push_back("outer"); })
                 .child(el("button").on_click([&] { order.push_back("inner"); }).child("go")));
    EXPECT_TRUE(h2.click(by_tag("button")));
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

namespace {
std::vector<std::string>* bubbled = nullptr;
Element Bubbling() {
    auto n = webui::use_signal(0);
    // The button's handler writes n, which the button's text reads, so the document changes during
    // the click. The div's handler runs after it and peeks the new value: n goes from 0 to 1 and
    // the div reports "outer saw 1".
    return el("div")
        .on_click([n] { bubbled->push_back("outer saw " + std::to_string(n.peek())); })
        .child(el("button").on_click([n] { n.set(n.peek() + 1); }).child(std::to_string(n.get())));
}
}  // namespace

TEST(Events, AncestorsStillGetTheEventWhenTheTargetsHandlerChangesTheDocument) {
    std::vector<std::string> seen;
    bubbled = &seen;
    webui::testing::Harness h;
    h.mount(webui::component(Bubbling));
    EXPECT_TRUE(h.click(by_tag("button")));
    EXPECT_EQ(h.get(by_tag("button")).text_content(), "1");
    EXPECT_EQ(seen, std::vector<std::string>{"outer saw 1"});
}
