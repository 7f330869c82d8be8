// Coroutine calls the project's way: class-type arguments by value, and aggregates (a lambda, a
// braced `T{...}`) made outside the co_await, the call named first. Each argument object is then
// destroyed exactly once, in our tasks and in QCoro ones, whether the awaited call suspends or is
// done at once.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <functional>
#include <set>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

using namespace std::chrono_literals;

namespace {

/// Counts its objects by address: a second destruction of one address is counted apart.
struct Counted {
    static inline std::set<const Counted*> live;
    static inline int made = 0;
    static inline int destroyed_twice = 0;
    int value = 1;
    Counted() { note(); }
    Counted(const Counted& other) : value(other.value) { note(); }
    Counted(Counted&& other) noexcept : value(other.value) { note(); }
    Counted& operator=(const Counted&) = default;
    ~Counted() {
        if (live.erase(this) == 0) ++destroyed_twice;
    }
    void note() {
        live.insert(this);
        ++made;
    }
};

/// An aggregate, made with braces.
struct Held {
    Counted counted;
};

QCoro::Task<int> read_value(Held held, std::function<int()> extra, bool suspend) {
    if (suspend) co_await webui::sleep_for(10ms);
    co_return held.counted.value + extra();
}

webui::Task awaits_named_call(bool suspend, int* out) {
    auto call = read_value(
        Held{Counted{}}, [counted = Counted{}] { return counted.value; }, suspend);
    *out = co_await std::move(call);
}

webui::Task awaits_through_the_runtime(bool suspend, int* out) {
    auto call = read_value(
        Held{Counted{}}, [counted = Counted{}] { return counted.value; }, suspend);
    *out = co_await webui::await_task(std::move(call));
}

webui::Task takes_by_value(Held held, std::function<int()> extra, bool suspend, int* out) {
    if (suspend) co_await webui::sleep_for(10ms);
    *out = held.counted.value + extra();
}

}  // namespace

TEST(CoroutineCalls, EachArgumentObjectIsDestroyedOnce) {
    struct Case {
        const char* name;
        webui::Task (*make)(bool, int*);
    };
    const Case cases[] = {
        {"a QCoro call awaited in a task", &awaits_named_call},
        {"a QCoro call awaited through await_task", &awaits_through_the_runtime},
        {"a task spawned with by-value arguments",
         [](bool suspend, int* out) {
             return takes_by_value(
                 Held{Counted{}}, [counted = Counted{}] { return counted.value; }, suspend, out);
         }},
    };
    for (const auto& c : cases) {
        for (bool suspend : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (suspend ? ", suspending" : ", done at once"));
            Counted::live.clear();
            Counted::made = 0;
            Counted::destroyed_twice = 0;
            int out = 0;
            {
                webui::testing::Harness h;
                webui::spawn_forever(c.make(suspend, &out));
                h.run_pending();
                h.advance(20ms);
                h.run_pending();
            }
            EXPECT_EQ(out, 2);
            EXPECT_GT(Counted::made, 0);
            EXPECT_EQ(Counted::destroyed_twice, 0);
            EXPECT_TRUE(Counted::live.empty());
        }
    }
}
