// The pointer move on a clicked desktop, in an engine world against the test display's real pointer:
// it waits while a screen is held and comes in the first frame without one.
#include "plugins/cursor_track.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "resources.hpp"
#include "tavrik_harness.hpp"

namespace quor_tavrik {
namespace {

TEST(CursorTrack, AMoveWaitsWhileAScreenIsHeldAndComesInTheFirstFrameWithout) {
    tavrik_test::XServer x;
    x.move_pointer(5, 5);
    engine::App app;
    app.insert_resource(AppState::create());
    app.add_event<MonitorEvent>();
    // The click's event comes within a frame, as the picking delivers it.
    std::optional<MonitorEvent> click;
    app.add_systems(engine::Stage::PreUpdate, engine::system([&click](engine::World& w) {
                        if (click) w.send_event(*std::exchange(click, std::nullopt));
                    }));
    app.add_plugins(CursorTrackPlugin{});
    engine::World& world = app.world();
    world.resource<AppState>().selected_screen = world.spawn_empty();

    common_brel::RenderingWindow desktop;
    desktop.x = 100;
    desktop.y = 50;
    desktop.width = 2000;
    desktop.height = 1000;
    desktop.scale_factor = 2.0;
    click = MonitorEvent{desktop, 960.0F, 540.0F};
    testing::internal::CaptureStdout();
    app.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(x.pointer(), (std::pair{5, 5}));

    world.resource<AppState>().selected_screen.reset();
    testing::internal::CaptureStdout();
    app.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Center position 600.0 300\n");
    EXPECT_EQ(x.pointer(), (std::pair{600, 300}));
}

}  // namespace
}  // namespace quor_tavrik
