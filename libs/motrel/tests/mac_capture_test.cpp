/*
 * Checks the button filter by calling it directly, then the whole listener through a fake tap,
 * once starting and once refusing to start. The listener works on its own thread, so the tests
 * poll for its effects with a 20-second limit instead of expecting them when the call returns.
 */
#include "motrel/mac_capture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace motrel {
namespace {

using quor::platform::ButtonAction;
using quor::platform::OtherButtonEvent;

TEST(MiddleButtonTest, OnlyTheMiddleButtonIsForwarded) {
    auto [channel, events] = common_brel::channel<ButtonEvent>();
    for (std::uint8_t button : {0, 1, 3, 4, 7}) {
        middle_button_callback({ButtonAction::Press, button}, channel);
        middle_button_callback({ButtonAction::Release, button}, channel);
    }
    middle_button_callback({ButtonAction::Press, 2}, channel);
    middle_button_callback({ButtonAction::Release, 2}, channel);
    // The channel keeps order, so reading the middle press first also proves that none of the ten
    // earlier events was forwarded.
    EXPECT_EQ(events.recv(), (ButtonEvent{ButtonKind::Press, 2}));
    EXPECT_EQ(events.recv(), (ButtonEvent{ButtonKind::Release, 2}));
}

TEST(MiddleButtonTest, ListenerForwardsFromTheTapAndReportsItsStart) {
    auto [channel, events] = common_brel::channel<ButtonEvent>();
    auto tap = std::make_unique<quor::platform::FakeEventTap>();
    auto* fake = tap.get();  // kept alive by the listener for the life of the process
    std::mutex m;
    std::vector<std::string> lines;
    listen_middle_button(channel, std::move(tap), [&](TapLogLevel, std::string_view text) {
        std::lock_guard lock(m);
        lines.emplace_back(text);
    });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fake->running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fake->running());
    // The ignored button goes first: were it forwarded, the read below would return it instead of
    // the middle button's release.
    fake->deliver({ButtonAction::Release, 3});
    fake->deliver({ButtonAction::Release, 2});
    EXPECT_EQ(events.recv(), (ButtonEvent{ButtonKind::Release, 2}));
    // A second wait is needed because the tap already counts as running before the listener writes
    // its success line.
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // The lock is released at the end of each pass, which gives the listener's thread its
        // chance to append the line.
        std::lock_guard lock(m);
        if (!lines.empty()) break;
    }
    std::lock_guard lock(m);
    EXPECT_EQ(lines, (std::vector<std::string>{"Event tap created successfully"}));
}

TEST(MiddleButtonTest, TapThatCannotStartIsReported) {
    auto tap = std::make_unique<quor::platform::FakeEventTap>();
    tap->failure = "no permission";
    std::atomic<bool> reported{false};
    std::string line;
    // Only the sending end is kept, since a tap that fails to start delivers no events to read.
    listen_middle_button(common_brel::channel<ButtonEvent>().first, std::move(tap),
                         [&](TapLogLevel level, std::string_view text) {
                             EXPECT_EQ(level, TapLogLevel::Error);
                             line = text;
                             // The atomic flag is set last, so once the test sees it, the text
                             // written before it is complete and can be read without a lock.
                             reported = true;
                         });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reported && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(reported);
    EXPECT_EQ(line,
              "Failed to create event tap - this may be due to missing accessibility permissions or app "
              "being in background");
}

}  // namespace
}  // namespace motrel
