/*
 * Creates a display through the X11 back end and checks, by a separate display query, that it
 * appears and later disappears; it needs a running X server.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "panelforge/virtual_display.hpp"
#include "platform/platform.hpp"

namespace panelforge {
namespace {

// A failed query counts as not listed.
bool listed(quor::platform::DisplayInformation& info, std::uint32_t id) {
    auto displays = info.displays();
    if (!displays) return false;
    return std::any_of(displays->begin(), displays->end(), [&](const auto& d) { return d.id == id; });
}

TEST(VirtualDisplayX11Test, CreatedDisplayIsListedUntilRemoved) {
    auto front = VirtualDisplay::create();
    auto created = front.create_display(VirtualDisplayConfig{1280, 720, 110, false, 60, "QuorDesktop 9"});
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(created->has_value());
    auto id = **created;
    auto info = quor::platform::x11_display_information();
    EXPECT_TRUE(listed(*info, id));
    ASSERT_TRUE(front.remove_display(id).has_value());
    // remove_display returns before the manager has served it, so the list is polled every 20 ms,
    // for 20 seconds at the longest.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listed(*info, id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(listed(*info, id));
}

}  // namespace
}  // namespace panelforge
