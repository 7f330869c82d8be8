#include "common_brel/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace common_brel {
namespace {

using namespace std::chrono_literals;

TEST(Channel, BlockingReceiveWaitsForASendFromAnotherThread) {
    auto [tx, rx] = channel<int>();
    std::thread sender([tx = tx] {
        std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(tx.send(7));
    });
    EXPECT_EQ(rx.recv(), 7);
    sender.join();
}

TEST(Channel, TimedReceiveGivesUpWhileASenderIsLeft) {
    auto [tx, rx] = channel<int>();
    EXPECT_EQ(rx.recv_for(10ms), std::nullopt);
    EXPECT_FALSE(rx.closed());
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.recv_for(10ms), 1);
}

// The end comes after what was queued, once the last copy of the sender is gone.
TEST(Channel, TheReceiverSeesTheEndWhenEverySenderIsGone) {
    auto [tx, rx] = channel<int>();
    auto copy = tx;
    EXPECT_TRUE(copy.send(1));
    { auto gone = std::move(tx); }
    EXPECT_FALSE(rx.closed());
    std::thread last([copy = std::move(copy)]() mutable {
        std::this_thread::sleep_for(20ms);
        auto gone = std::move(copy);
    });
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), std::nullopt);  // woken by the last sender going
    EXPECT_TRUE(rx.closed());
    EXPECT_EQ(rx.recv_for(1h), std::nullopt);
    last.join();
}

// Gone or closed, the receiver refuses later sends, and what it had queued is dropped with it.
TEST(Channel, SendersSeeTheReceiverGoneOrClosed) {
    for (const bool explicit_close : {false, true}) {
        auto [tx, rx] = channel<std::shared_ptr<int>>();
        auto queued = std::make_shared<int>(1);
        EXPECT_TRUE(tx.send(queued));
        EXPECT_TRUE(tx.is_open());
        if (explicit_close) {
            rx.close();
            EXPECT_TRUE(rx.closed());
            EXPECT_EQ(rx.try_recv(), std::nullopt);
        } else {
            auto gone = std::move(rx);
        }
        EXPECT_FALSE(tx.is_open());
        EXPECT_EQ(queued.use_count(), 1);
        EXPECT_EQ(tx.offer(std::make_shared<int>(2)), Sent::Closed);
        EXPECT_FALSE(tx.send(std::make_shared<int>(3)));
    }
}

// Past the bound a send is dropped and counted, the first of each run of losses told apart; the one
// place past the bound takes a single value that asks for it.
TEST(Channel, ABoundedChannelDropsPastItsBoundAndKeepsOnePlaceForWhatAsks) {
    auto [tx, rx] = channel<int>(3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tx.offer(i), Sent::Kept);
    EXPECT_EQ(tx.offer(3), Sent::FirstDropped);
    EXPECT_EQ(tx.offer(4), Sent::Dropped);
    EXPECT_FALSE(tx.send(5));
    EXPECT_EQ(tx.offer(6, Room::OnePastBound), Sent::Kept);
    EXPECT_EQ(tx.offer(7, Room::OnePastBound), Sent::Dropped);
    EXPECT_EQ(rx.dropped(), 4U);
    EXPECT_EQ(rx.take_all(), (std::vector<int>{0, 1, 2, 6}));

    // Taking starts a new run of losses.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tx.offer(i), Sent::Kept);
    EXPECT_EQ(tx.offer(3), Sent::FirstDropped);
    EXPECT_EQ(rx.try_recv(), 0);
    EXPECT_EQ(tx.offer(4), Sent::Kept);
    EXPECT_EQ(tx.offer(5), Sent::FirstDropped);
    EXPECT_EQ(rx.take_all(), (std::vector<int>{1, 2, 4}));
    EXPECT_TRUE(rx.take_all().empty());
}

// A waker is kept only while nothing is ready, called once by what makes something ready, and not
// at all once withdrawn.
TEST(Channel, TheWakerIsCalledOnceAndCanBeWithdrawn) {
    auto [tx, rx] = channel<int>();
    int woken = 0;
    EXPECT_TRUE(rx.wake_when_ready([&woken] { ++woken; }));
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx.send(2));
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(rx.withdraw_waker());
    EXPECT_FALSE(rx.wake_when_ready([&woken] { ++woken; }));  // a value is ready now
    EXPECT_EQ(rx.take_all(), (std::vector<int>{1, 2}));

    EXPECT_TRUE(rx.wake_when_ready([&woken] { ++woken; }));
    EXPECT_TRUE(rx.withdraw_waker());
    EXPECT_TRUE(tx.send(3));
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(rx.try_recv(), 3);

    // The last sender going is a wake-up too.
    EXPECT_TRUE(rx.wake_when_ready([&woken] { ++woken; }));
    { auto gone = std::move(tx); }
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(rx.wake_when_ready([&woken] { ++woken; }));
}

// Many threads send at once into a bounded channel read by a blocking receiver and a waker: every
// value arrives once, in each sender's order, and the end comes after the last.
TEST(Channel, SendsFromManyThreadsArriveInEachSendersOrder) {
    constexpr int threads = 8;
    constexpr int each = 2000;
    auto [tx, rx] = channel<std::pair<int, int>>(64);
    std::atomic<int> wakes{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        senders.emplace_back([tx = tx, t] {
            for (int i = 0; i < each;) {
                if (tx.offer({t, i}) == Sent::Kept) {
                    ++i;
                } else {
                    std::this_thread::yield();
                }
            }
        });
    }
    { auto mine = std::move(tx); }
    std::vector<int> next(threads, 0);
    int got = 0;
    while (true) {
        // Kept and withdrawn while the senders run, as a coroutine that gives up waiting does.
        if (rx.wake_when_ready([&wakes] { ++wakes; })) static_cast<void>(rx.withdraw_waker());
        auto v = rx.recv();
        if (!v) break;
        EXPECT_EQ(v->second, next[static_cast<std::size_t>(v->first)]++);
        ++got;
    }
    for (auto& s : senders) s.join();
    EXPECT_EQ(got, threads * each);
    EXPECT_TRUE(rx.closed());
}

}  // namespace
}  // namespace common_brel
