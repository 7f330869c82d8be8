// The shortcut service on a fake event tap: one signal per middle-button release, one thread for
// every listener.
#include "services/shortcut_service.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "test_support.hpp"

namespace quor_veldra {
namespace {

using quor::platform::ButtonAction;

// The tap the service's thread made, handed to the test thread.
class TapSlot {
  public:
    TapSlot& operator=(quor::platform::FakeEventTap* tap) {
        tap_.store(tap);
        return *this;
    }
    operator quor::platform::FakeEventTap*() const { return tap_.load(); }
    quor::platform::FakeEventTap* operator->() const { return tap_.load(); }

  private:
    std::atomic<quor::platform::FakeEventTap*> tap_{nullptr};
};

class ShortcutServiceTest : public ::testing::Test {
  protected:
    ShortcutServiceTest()
        : service_([this] {
              auto tap = std::make_unique<quor::platform::FakeEventTap>();
              tap_ = tap.get();
              return tap;
          }) {}
    void wait_for_tap() {
        ASSERT_TRUE(
            test::eventually([&] { return capture_.contains("INFO: Event tap created successfully"); }));
    }
    test::LogCapture capture_;
    TapSlot tap_;
    ShortcutService service_;
};

TEST_F(ShortcutServiceTest, OneSignalPerMiddleButtonRelease) {
    auto [tx, rx] = common_brel::channel<ShortcutSignal>();
    service_.set_listener(tx);
    wait_for_tap();
    EXPECT_TRUE(capture_.contains("INFO: Starting Shortcut Service"));
    tap_->deliver({ButtonAction::Press, 2});
    for (std::uint8_t other : {0, 1, 3, 4}) tap_->deliver({ButtonAction::Release, other});
    tap_->deliver({ButtonAction::Release, 2});
    EXPECT_TRUE(rx.recv_for(std::chrono::seconds(20)).has_value());
    tap_->deliver({ButtonAction::Release, 2});
    EXPECT_TRUE(rx.recv_for(std::chrono::seconds(20)).has_value());
    EXPECT_FALSE(rx.try_recv().has_value());
}

TEST_F(ShortcutServiceTest, NewListenerReplacesTheOldWithoutASecondThread) {
    auto [tx1, rx1] = common_brel::channel<ShortcutSignal>();
    service_.set_listener(tx1);
    wait_for_tap();
    quor::platform::FakeEventTap* first_tap = tap_;
    auto [tx2, rx2] = common_brel::channel<ShortcutSignal>();
    service_.set_listener(tx2);
    EXPECT_EQ(tap_, first_tap);
    EXPECT_EQ(capture_.count("INFO: Starting Shortcut Service"), 1u);
    tap_->deliver({ButtonAction::Release, 2});
    EXPECT_TRUE(rx2.recv_for(std::chrono::seconds(20)).has_value());
    EXPECT_FALSE(rx1.try_recv().has_value());
}

TEST_F(ShortcutServiceTest, ReleaseWithTheListenerGoneIsDropped) {
    // A page that has gone: its sender refuses every value (no room at all), and counts the tries.
    auto [gone, gone_tries] = common_brel::channel<ShortcutSignal>(0);
    service_.set_listener(gone);
    wait_for_tap();
    tap_->deliver({ButtonAction::Release, 2});
    ASSERT_TRUE(test::eventually([&] { return gone_tries.dropped() == 1; }));
    // The refused release is not kept for the next page: it gets its own release only.
    auto [tx, rx] = common_brel::channel<ShortcutSignal>();
    service_.set_listener(tx);
    EXPECT_FALSE(rx.try_recv().has_value());
    tap_->deliver({ButtonAction::Release, 2});
    EXPECT_TRUE(rx.recv_for(std::chrono::seconds(20)).has_value());
    // Releases are handled in order: once a later one reached a later page, this page has all.
    auto [later, later_tries] = common_brel::channel<ShortcutSignal>(0);
    service_.set_listener(later);
    tap_->deliver({ButtonAction::Release, 2});
    ASSERT_TRUE(test::eventually([&] { return later_tries.dropped() == 1; }));
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_EQ(gone_tries.dropped(), 1U);
}

}  // namespace
}  // namespace quor_veldra
