/*
 * Checks the virtual-display code at three levels: the pure description of a display, a manager
 * driven directly on the test's thread, and the front end with its real manager thread. Fake back
 * ends stand in for X11 and record what reached them, so the tests compare the manager's entries
 * with the back end's own list. The front-end test uses state shared by the whole process and
 * walks through one manager's life in order, from start to end.
 */
#include "panelforge/virtual_display.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "panelforge/virtual_display_manager.hpp"

namespace panelforge {
namespace {

using quor::platform::FakeVirtualDisplays;

// A back end that tells when it is destroyed (the X11 one removes its displays then).
class Watched final : public quor::platform::VirtualDisplays {
  public:
    explicit Watched(std::shared_ptr<std::atomic<bool>> gone) : gone_(std::move(gone)) {}
    // Set from the destructor, so the flag shows when the manager lets go of its back end, which
    // is how `end` removes the displays.
    ~Watched() override { gone_->store(true); }
    std::optional<std::uint32_t> create(const quor::platform::VirtualDisplaySpec& spec) override {
        return fake.create(spec);
    }
    void remove(std::uint32_t id) override { fake.remove(id); }

    // Public so that a test can read the records through a pointer while the manager owns the back
    // end.
    FakeVirtualDisplays fake;

  private:
    // Shared with the test, which reads the flag after this object is destroyed.
    std::shared_ptr<std::atomic<bool>> gone_;
};

VirtualDisplayConfig config(std::uint32_t w, std::uint32_t h, bool hi_dpi = false, std::uint32_t ppi = 110) {
    return VirtualDisplayConfig{w, h, ppi, hi_dpi, 60, "QuorDesktop 1"};
}

TEST(VirtualDisplayDescriptorTest, SizesAndModes) {
    auto d = describe_display(config(1920, 1080), 1);
    // 1920 pixels at 110 per inch are 17.4545 inches, times 25.4 gives 443.345 mm.
    EXPECT_NEAR(d.width_millimetres, 443.3454545, 1e-6);
    EXPECT_NEAR(d.height_millimetres, 249.3818181, 1e-6);
    EXPECT_EQ(d.mode_width, 1920u);

    auto hi = describe_display(config(2560, 1440, true), 1);
    EXPECT_EQ(hi.mode_width, 1280u);
    EXPECT_EQ(hi.mode_height, 720u);
    // HiDPI halves only the mode; the maximum size keeps the pixels asked for.
    EXPECT_EQ(hi.max_pixels_wide, 2560u);
    EXPECT_EQ(hi.max_pixels_high, 1440u);
    EXPECT_EQ(describe_display(config(1921, 1081, true), 1).mode_width, 960u);
    EXPECT_EQ(to_debug_string(config(1920, 1080)),
              "VirtualDisplayConfig { width: 1920, height: 1080, ppi: 110, hi_dpi: false, refresh_rate: 60, "
              "name: \"QuorDesktop 1\" }");
}

TEST(VirtualDisplayManagerTest, NumbersCountEveryDisplayEverCreated) {
    auto backend = std::make_unique<FakeVirtualDisplays>();
    // Taken before the move; valid as long as the manager holds its back end.
    auto* fake = backend.get();
    VirtualDisplayManager manager(std::move(backend));
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 3; ++i) ids.push_back(manager.create(config(1920, 1080)).value());
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(manager.entries().at(ids[i]).descriptor.serial_num, i + 1);
    manager.remove(ids[0]);
    EXPECT_FALSE(manager.entries().at(ids[0]).alive);
    manager.remove(ids[0]);  // twice: nothing more
    manager.remove(424242);  // unknown: nothing
    // Three entries exist, one of them marked removed, so this one is number 3 + 1 = 4.
    auto fourth = manager.create(config(800, 600)).value();
    const auto& d = manager.entries().at(fourth).descriptor;
    EXPECT_EQ(d.serial_num, 4u);
    EXPECT_EQ(d.product_id, 4u);
    EXPECT_EQ(d.vendor_id, 4u);
    int removed = 0;
    for (const auto& e : fake->entries) removed += e.removed ? 1 : 0;
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(fake->entries.back().spec,
              (quor::platform::VirtualDisplaySpec{800, 600, 110, false, 60, "QuorDesktop 1"}));
}

TEST(VirtualDisplayManagerTest, RefusedDisplayIsNotKept) {
    auto backend = std::make_unique<FakeVirtualDisplays>();
    backend->refuse = true;
    VirtualDisplayManager manager(std::move(backend));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.create(config(1920, 1080)).has_value());
    // Calling `create` directly skips the "Received event: " line that `handle` prints.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Display is null\n");
    EXPECT_TRUE(manager.entries().empty());
}

TEST(VirtualDisplayManagerTest, EndRemovesEveryLiveDisplayAndRefusesLaterCreations) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    VirtualDisplayManager manager(std::make_unique<Watched>(gone));
    const auto a = manager.create(config(1920, 1080)).value();
    const auto b = manager.create(config(1280, 720)).value();
    // Leaves one removed and one live display, so `end` meets both kinds of entry.
    manager.remove(a);
    auto done = std::make_shared<std::promise<void>>();
    // Fetched before the request is handled, so that the answer can be checked afterwards.
    auto ended = done->get_future();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(manager.handle(VirtualDisplayEvent{VirtualDisplayEvent::End{done}}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Received event: End\n");
    // A zero wait is enough: `handle` ran on this thread and set the promise before returning.
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_TRUE(gone->load());  // and with it its displays
    EXPECT_FALSE(manager.entries().at(a).alive);
    EXPECT_FALSE(manager.entries().at(b).alive);
    EXPECT_EQ(manager.create(config(800, 600)), std::nullopt);
    manager.remove(b);  // nothing
}

// Must hold the first `VirtualDisplay::create` call of the process, because the flag that starts
// the manager thread is never reset. Another test creating a front end earlier in the same process
// would leave `first` unserved, so further checks of a served front end belong in this sequence.
TEST(VirtualDisplayFrontEndTest, OnlyTheFirstFrontEndIsServed) {
    FakeVirtualDisplays* fake = nullptr;
    auto gone = std::make_shared<std::atomic<bool>>(false);
    // Runs on the manager thread and writes `fake` there. The test reads it only after a creation
    // has been answered, which orders the write before the read.
    auto first = VirtualDisplay::create([&] {
        auto b = std::make_unique<Watched>(gone);
        fake = &b->fake;
        return b;
    });
    auto id = first.create_display(config(1280, 720));
    // The outer result tells whether the request was sent and answered, the inner optional whether
    // the back end made the display.
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(id->has_value());
    EXPECT_TRUE(first.remove_display(**id).has_value());
    // The removal is served before the next creation answers.
    auto again = first.create_display(config(1280, 720));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(fake->entries.front().removed);

    // This factory is never called: the thread already runs, and the new channel's receiver dies
    // with the call, so sends fail at once.
    auto second = VirtualDisplay::create([] { return std::make_unique<FakeVirtualDisplays>(); });
    auto refused = second.create_display(config(1280, 720));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "Failed to send event");
    EXPECT_EQ(second.remove_display(1).error().message, "Failed to send event");
    EXPECT_EQ(to_debug_string(refused.error()), "Custom { kind: Other, error: \"Failed to send event\" }");

    // Ending the manager removes what it holds (the back end goes), and later requests fail.
    auto kept = first.create_display(config(1280, 720));
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(gone->load());
    // Returns as soon as the end is answered; ten seconds is only the upper limit. From here on
    // `fake` points to a destroyed object and must not be read.
    EXPECT_TRUE(VirtualDisplay::end_manager(std::chrono::seconds(10)));
    EXPECT_TRUE(gone->load());
    EXPECT_EQ(first.create_display(config(1280, 720)).error().message, "Failed to send event");
    EXPECT_EQ(first.remove_display(1).error().message, "Failed to send event");
    // The first call took the sender out of the shared slot, so this one returns true without
    // sending anything.
    EXPECT_TRUE(VirtualDisplay::end_manager(std::chrono::seconds(10)));  // twice: nothing to end
}

}  // namespace
}  // namespace panelforge
