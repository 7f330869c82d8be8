#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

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

// The manager serves the first front end of the process only.
const VirtualDisplay& front() {
    static const VirtualDisplay made = VirtualDisplay::create();
    return made;
}

std::pair<int, int> framebuffer() {
    auto* c = xcb_connect(nullptr, nullptr);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, screen->root), nullptr);
    std::pair<int, int> size{g ? g->width : -1, g ? g->height : -1};
    std::free(g);
    xcb_disconnect(c);
    return size;
}

TEST(VirtualDisplayX11Test, CreatedDisplayIsListedUntilRemoved) {
    const auto& front = panelforge::front();
    auto created = front.create_display(VirtualDisplayConfig{1280, 720, 110, false, 60, "QuorDesktop 9"});
    ASSERT_TRUE(created.has_value());
    ASSERT_TRUE(created->has_value());
    auto id = **created;
    auto info = quor::platform::x11_display_information();
    EXPECT_TRUE(listed(*info, id));
    ASSERT_TRUE(front.remove_display(id).has_value());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (listed(*info, id) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(listed(*info, id));
}

TEST(VirtualDisplayX11Test, EndingTheManagerRemovesItsDisplaysAndGivesTheFramebufferBack) {
    const auto fb_before = framebuffer();
    auto info = quor::platform::x11_display_information();
    std::vector<std::uint32_t> ids;
    for (const char* name : {"Work Desk", "Side Desk"}) {
        auto created = front().create_display(VirtualDisplayConfig{1280, 720, 110, false, 60, name});
        ASSERT_TRUE(created.has_value() && created->has_value());
        ids.push_back(**created);
        EXPECT_TRUE(listed(*info, ids.back()));
    }
    EXPECT_NE(framebuffer(), fb_before);
    ASSERT_TRUE(VirtualDisplay::end_manager(std::chrono::seconds(10)));
    for (const auto id : ids) EXPECT_FALSE(listed(*info, id));
    EXPECT_EQ(framebuffer(), fb_before);
    EXPECT_EQ(front().create_display(VirtualDisplayConfig{1280, 720, 110, false, 60, "Late"}).error().message,
              "Failed to send event");
}

}  // namespace
}  // namespace panelforge
