// Tasks run on the UI loop and end with their component; channels carry values from any thread
// and end when every sender is gone; global shortcuts are given back on unmount.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <thread>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

using namespace std::chrono_literals;
using webui::el;
using webui::Element;
using webui::testing::by_tag;

namespace {

// Drives components through the test harness and checks what their tasks leave behind. The
// components are functions without parameters, so a test hands them inputs and reads results
// through namespace-level pointers and this log, which it must set up before mounting. Mounting
// renders the component, whose hook spawns a coroutine. Channel values, timers and shortcut
// reports then reach their receivers when the test calls run_pending or advance, so the order of
// those calls is part of what is checked.
std::vector<std::string> log_lines;

// Takes the receiver by value, so the coroutine frame owns it and destroying the frame closes the
// channel. An empty result from recv ends the loop, so "ended" is logged only when the senders are
// gone, not when the frame is destroyed while waiting.
webui::Task listen(webui::Receiver<int> rx) {
    struct Guard {
        // Runs on both ways out, a normal return or destruction at a suspension point, which makes
        // the frame's end visible in the log.
        ~Guard() { log_lines.push_back("frame gone"); }
    } guard;
    while (auto v = co_await rx.recv()) log_lines.push_back("got " + std::to_string(*v));
    log_lines.push_back("ended");
}

// Optional so that a test can drop it with reset. The hook's own tx dies when the hook returns,
// which leaves this as the channel's one sender.
std::optional<webui::Sender<int>> page_sender;

Element Page() {
    webui::use_hook([] {
        auto [tx, rx] = webui::channel<int>();
        page_sender = tx;
        webui::spawn(listen(std::move(rx)));
        return true;
    });
    return el("p").child("page");
}

// Points at a signal local to the running test; Host dereferences it, so it must be set before
// mounting.
webui::Signal<bool>* show = nullptr;
Element Host() {
    return el("div").child(show->get() ? webui::component(Page) : Element());
}

class Tasks : public ::testing::Test {
  protected:
    // The log and the sender outlive a single test, so each test has to start by emptying them.
    void SetUp() override {
        log_lines.clear();
        page_sender.reset();
    }
    void TearDown() override { page_sender.reset(); }
};

}  // namespace

TEST_F(Tasks, StartAfterTheRenderAndEndAtTheirSuspensionWhenTheComponentGoes) {
    webui::Signal<bool> visible(true);
    show = &visible;
    webui::testing::Harness h;
    h.mount(webui::component(Host));
    // An assertion, because the next lines dereference the optional; it also shows that mounting
    // alone has already run Page's hook.
    ASSERT_TRUE(page_sender);
    EXPECT_TRUE(page_sender->send(1));
    EXPECT_TRUE(page_sender->send(2));
    h.run_pending();
    EXPECT_EQ(log_lines, (std::vector<std::string>{"got 1", "got 2"}));

    // Setting the signal alone does not remove the page; Host renders again without it during
    // run_pending.
    visible.set(false);
    h.run_pending();
    // Ended while waiting: its locals are gone, the loop did not run on, and sends are dropped.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"got 1", "got 2", "frame gone"}));
    // The receiver died with the coroutine frame, so a sender that is still held finds the channel
    // closed.
    EXPECT_FALSE(page_sender->send(3));
    EXPECT_FALSE(page_sender->is_open());
}

TEST_F(Tasks, TheReceiverSeesTheEndWhenEverySenderIsGone) {
    webui::Signal<bool> visible(true);
    show = &visible;
    webui::testing::Harness h;
    h.mount(webui::component(Host));
    {
        // Copied before the reset, so the channel never runs out of senders early. The thread's
        // copy goes when the thread ends, which leaves this local as the last one.
        auto copy = *page_sender;
        page_sender.reset();
        std::thread t([copy] { copy.send(9); });
        t.join();
    }  // the last sender goes here
    h.run_pending();
    // The 9 was queued before the last sender went, and it is still delivered ahead of the end.
    EXPECT_EQ(log_lines, (std::vector<std::string>{"got 9", "ended", "frame gone"}));
}

TEST_F(Tasks, ARuntimeThatGoesEndsTheTasksParkedOnItsLoop) {
    // Parked on a channel whose value came but whose wake-up the loop never ran: the frame goes
    // with the runtime all the same.
    webui::Signal<bool> visible(true);
    show = &visible;
    {
        // The inner scope destroys the harness before the log is read, with no run_pending after
        // the send, so "got 1" must not appear.
        webui::testing::Harness h;
        h.mount(webui::component(Host));
        EXPECT_TRUE(page_sender->send(1));
    }
    EXPECT_EQ(log_lines, (std::vector<std::string>{"frame gone"}));
}

TEST_F(Tasks, SendsFromManyThreadsArriveInEachSendersOrder) {
    auto [tx, rx] = webui::channel<int>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Each thread gets its own copy of the sender. A value carries its origin and position:
        // thread 2's value at i = 57 is 2057, and dividing by 1000 gives back 2 with remainder 57.
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < 100; ++i) tx.send(t * 1000 + i);
        });
    }
    // Joined before reading, so an empty try_recv means that everything was read and not that a
    // thread is still sending.
    for (auto& t : threads) t.join();
    // Starts below zero so that each sender's first value, 0, passes the strict comparison.
    std::vector<int> last(4, -1);
    int count = 0;
    while (auto v = rx.try_recv()) {
        int sender = *v / 1000;
        EXPECT_GT(*v % 1000, last[static_cast<std::size_t>(sender)]);
        last[static_cast<std::size_t>(sender)] = *v % 1000;
        ++count;
    }
    // The order check alone would still pass if values were lost; 4 senders times 100 values must
    // all arrive.
    EXPECT_EQ(count, 400);
}

namespace {
// Has no exit of its own and ends only when its frame is destroyed, so the counter must outlive
// the runtime; the test declares it before the harness.
webui::Task tick_forever(int* ticks) {
    for (;;) {
        co_await webui::sleep_for(1000ms);
        ++*ticks;
    }
}

int* ticks_out = nullptr;
Element StartsAppTask() {
    webui::use_hook([] {
        webui::spawn_forever(tick_forever(ticks_out));
        return true;
    });
    return el("p").child("start");
}

QCoro::Task<int> eventually_five() {
    co_return 5;
}

webui::Task awaits_qcoro(int* out) {
    *out = co_await eventually_five();
}
}  // namespace

TEST_F(Tasks, AppWideTasksOutliveTheirPageAndSleepOnTheRuntimeClock) {
    int ticks = 0;
    ticks_out = &ticks;
    webui::testing::Harness h;
    h.mount(webui::component(StartsAppTask));
    h.advance(2500ms);
    // Wake-ups fall at 1000 and 2000 ms. The third is due at 3000, which the later advance to 3500
    // passes although the page has been replaced in between.
    EXPECT_EQ(ticks, 2);
    h.mount(el("p").child("another page"));
    h.advance(1000ms);
    EXPECT_EQ(ticks, 3);
}

TEST_F(Tasks, TasksAwaitQCoroTasks) {
    int out = 0;
    webui::testing::Harness h;
    h.mount(el("p"));
    static_cast<void>(webui::spawn(awaits_qcoro(&out)));
    h.run_pending();
    EXPECT_EQ(out, 5);
}

namespace {
// Counts its completion before returning, so a run to the end shows even when nobody takes the
// answer.
QCoro::Task<int> seven_later(int* finished) {
    co_await webui::sleep_for(100ms);
    ++*finished;
    co_return 7;
}

webui::Task waits_for_seven(int* finished) {
    struct Guard {
        ~Guard() { log_lines.push_back("frame gone"); }
    } guard;
    const int value = co_await webui::await_task(seven_later(finished));
    log_lines.push_back("got " + std::to_string(value));
}

int* sevens_finished = nullptr;
Element WaitsForSeven() {
    webui::use_once([] { webui::spawn(waits_for_seven(sevens_finished)); });
    return el("p").child("waiting");
}

webui::Signal<bool>* show_waiter = nullptr;
Element WaiterHost() {
    return el("div").child(show_waiter->get() ? webui::component(WaitsForSeven) : Element());
}
}  // namespace

TEST_F(Tasks, AnAwaitedQCoroTaskGivesItsResultOrIsDroppedWithThePage) {
    // SetUp runs once for the whole test, so each pass clears the log and builds its own counter,
    // signal and harness.
    for (bool leave_early : {false, true}) {
        SCOPED_TRACE(leave_early ? "the page goes first" : "the page stays");
        log_lines.clear();
        int finished = 0;
        sevens_finished = &finished;
        webui::Signal<bool> visible(true);
        show_waiter = &visible;
        webui::testing::Harness h;
        h.mount(webui::component(WaiterHost));
        if (leave_early) {
            visible.set(false);
            h.run_pending();
            // Let go at once; the QCoro task runs on to its end and its answer is dropped.
            EXPECT_EQ(log_lines, (std::vector<std::string>{"frame gone"}));
        }
        h.advance(100ms);
        EXPECT_EQ(finished, 1);
        // When the page stays, the value is logged before the guard's line, because the guard is
        // destroyed as the coroutine finishes.
        const std::vector<std::string> expected = leave_early
                                                      ? std::vector<std::string>{"frame gone"}
                                                      : std::vector<std::string>{"got 7", "frame gone"};
        EXPECT_EQ(log_lines, expected);
    }
}

namespace {
std::vector<quor::platform::ShortcutState>* reports = nullptr;
bool* registered_ok = nullptr;
Element ShortcutPage() {
    // A failed registration comes back as a result without a value, and the page still renders.
    auto result = webui::use_global_shortcut(quor::platform::control_e,
                                             [](quor::platform::ShortcutState s) { reports->push_back(s); });
    *registered_ok = result.has_value();
    return el("p").child("shortcut");
}
}  // namespace

TEST_F(Tasks, GlobalShortcutsReportOnTheUiThreadAndAreGivenBackOnUnmount) {
    std::vector<quor::platform::ShortcutState> got;
    bool ok = false;
    reports = &got;
    registered_ok = &ok;
    webui::testing::Harness h;
    h.mount(webui::component(ShortcutPage));
    EXPECT_TRUE(ok);
    EXPECT_TRUE(h.shortcuts().registered(quor::platform::control_e));
    h.shortcuts().trigger(quor::platform::control_e, quor::platform::ShortcutState::Pressed);
    h.shortcuts().trigger(quor::platform::control_e, quor::platform::ShortcutState::Released);
    EXPECT_TRUE(got.empty());  // delivered through the UI loop
    h.run_pending();
    EXPECT_EQ(got.size(), 2U);

    h.mount(el("p").child("elsewhere"));
    EXPECT_FALSE(h.shortcuts().registered(quor::platform::control_e));

    // Taken by another client: the page works on without it.
    h.shortcuts().taken.push_back(quor::platform::control_e);
    // ok is still true from the first mount, so reading false below proves that this mount tried
    // to register and was refused.
    h.mount(webui::component(ShortcutPage));
    EXPECT_FALSE(ok);
}

namespace {
// The router is a by-value parameter and so lives in the coroutine frame, not in the render that
// spawned the task. Without a co_await the body runs straight through.
webui::Task replaces_route(webui::Router router, int* done) {
    router.replace("/next");
    ++*done;
    co_return;
}

int* replaced = nullptr;
Element Replacer() {
    auto router = webui::use_router();
    static_cast<void>(webui::use_hook([&] {
        webui::spawn(replaces_route(router, replaced));
        return true;
    }));
    return el("p").child(router.current());
}
}  // namespace

TEST_F(Tasks, ATaskThatEndsWithoutSuspendingKeepsItsArgumentsAlive) {
    int done = 0;
    replaced = &done;
    webui::testing::Harness h;
    h.mount(webui::component(Replacer));
    // Reached without run_pending. The count stays at one although the text below shows the new
    // route, so rendering again did not spawn a second task.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(h.route(), "/next");
    EXPECT_EQ(h.get(by_tag("p")).text_content(), "/next");
}
