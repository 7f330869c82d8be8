#include "hooks/use_arc_context.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quor_veldra {
namespace {

struct Counter {
    int n = 0;
};

TEST(SharedServiceTest, CopiesSeeEachOthersWrites) {
    Shared<Counter> a(Counter{});
    auto b = a;
    SignalImpl::write(a)->n = 3;
    EXPECT_EQ(SignalImpl::write(b)->n, 3);
    EXPECT_EQ(a, b);
}

TEST(SharedServiceDeathTest, WriteAfterAFailedHolderStopsTheProgram) {
    Shared<Counter> service(Counter{});
    EXPECT_DEATH(
        {
            try {
                auto guard = SignalImpl::write(service);
                guard->n = 1;
                throw std::runtime_error("failed mid-update");
            } catch (const std::runtime_error&) {
            }
            (void)SignalImpl::write(service);
        },
        "Mutex poisoned");
}

}  // namespace
}  // namespace quor_veldra

#include "utils/channel.hpp"

namespace quor_veldra {
namespace {

// Another channel's sending end, as the UI runtime's looks.
struct OtherSender {
    std::shared_ptr<std::vector<int>> got;
    bool send(int v) const {
        got->push_back(v);
        return true;
    }
};

TEST(ChannelTest, EndsWithTheLastSenderAndWrapsOtherSenders) {
    auto [tx, rx] = make_channel<int>();
    auto copy = tx;
    EXPECT_TRUE(copy.send(1));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_FALSE(rx.closed());
    copy = Sender<int>();
    EXPECT_TRUE(rx.closed());

    auto got = std::make_shared<std::vector<int>>();
    Sender<int> wrapped(OtherSender{got});
    auto again = wrapped;
    EXPECT_TRUE(again.send(5));
    EXPECT_EQ(*got, std::vector<int>{5});

    auto [tx2, rx2] = make_channel<int>();
    { auto drop = std::move(rx2); }
    EXPECT_FALSE(tx2.send(3));
}

}  // namespace
}  // namespace quor_veldra
