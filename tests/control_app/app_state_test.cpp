#include "services/app_state.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "webui/store.hpp"

namespace quor_veldra {
namespace {

RenderingWindow desktop(std::uint32_t id) {
    RenderingWindow w;
    w.id = id;
    w.name = "Display " + std::to_string(id);
    w.monitor_handle_name = "DUMMY" + std::to_string(id);
    w.friendly_name = "Unknown Display " + std::to_string(id);
    w.width = 1920;
    w.height = 1080;
    return w;
}

AppState make_state(std::optional<RenderingWindow> selected) {
    webui::Signal<std::optional<RenderingWindow>> chosen(std::move(selected));
    webui::Signal<std::vector<RenderingWindow>> monitors(std::vector<RenderingWindow>{});
    return AppState{AppState::make_other_monitors(chosen, monitors), monitors,
                    webui::Signal<std::optional<bool>>(std::nullopt), webui::Signal<bool>(false), chosen};
}

TEST(AppStateTest, MemoFollowsTheChoiceAndTheList) {
    auto state = make_state(std::nullopt);
    apply_loaded_monitors(state, {desktop(1), desktop(2)}, false, 0);
    EXPECT_EQ(state.other_monitors.get().size(), 2u);
    state.selected_monitor.set(desktop(2));
    EXPECT_EQ(state.other_monitors.get(), (std::vector<RenderingWindow>{desktop(1)}));
    apply_loaded_monitors(state, {desktop(1), desktop(2), desktop(3)}, false, 0);
    EXPECT_EQ(state.other_monitors.get().size(), 2u);
}

TEST(AppStateTest, ReloadKeepsSettingsMarksVirtualAndForgetsAGoneChoice) {
    test::LogCapture capture;
    auto state = make_state(desktop(2));
    apply_loaded_monitors(state, {desktop(1), desktop(2)}, false, 0);
    state.monitors.update([](auto& list) { list[0].properties.capture_fps = common_brel::Fps::F30; });
    apply_loaded_monitors(state, {desktop(1), desktop(2), desktop(7)}, true, 7);
    EXPECT_EQ(state.monitors.peek()[0].properties.capture_fps, common_brel::Fps::F30);
    EXPECT_TRUE(state.monitors.peek()[2].properties.is_virtual);
    EXPECT_FALSE(state.monitors.peek()[1].properties.is_virtual);
    EXPECT_TRUE(capture.contains("INFO: Selected Monitor : " + common_brel::to_debug_string(desktop(2))));

    apply_loaded_monitors(state, {desktop(1), desktop(7)}, false, 0);  // the chosen one was unplugged
    EXPECT_FALSE(state.selected_monitor.peek().has_value());
    EXPECT_EQ(state.other_monitors.get().size(), 2u);
}

TEST(AppStateTest, ChosenDesktopIsStoredInTheFileForm) {
    test::TempDir dir;
    webui::KeyValueStore store(dir.path());
    auto w = desktop(5);
    w.x = -1920;
    w.rotation = 90.0F;
    w.scale_factor = 2.0;
    w.properties.capture_resolution = common_brel::Resolution::Captured;
    w.properties.capture_fps = common_brel::Fps::F120;
    ASSERT_TRUE(store.put("selected_monitor", std::optional<RenderingWindow>(w)).has_value());
    EXPECT_EQ(store.get<std::optional<RenderingWindow>>("selected_monitor"),
              std::optional<std::optional<RenderingWindow>>(w));

    webui::ByteWriter bytes;
    webui::StoreCodec<std::optional<RenderingWindow>>::encode(std::optional<RenderingWindow>(desktop(1)),
                                                              bytes);
    const auto& b = bytes.bytes();
    ASSERT_GE(b.size(), 3u);
    EXPECT_EQ(b[0], 1);             // present
    EXPECT_EQ(b[1], 1);             // id
    EXPECT_EQ(b[2], 9);             // length of "Display 1"
    EXPECT_EQ(b[b.size() - 2], 2);  // R1080p
    EXPECT_EQ(b[b.size() - 1], 1);  // F60

    ASSERT_TRUE(store.put("selected_monitor", std::optional<RenderingWindow>{}).has_value());
    EXPECT_EQ(store.get<std::optional<RenderingWindow>>("selected_monitor"),
              std::optional<std::optional<RenderingWindow>>(std::in_place, std::nullopt));
}

}  // namespace
}  // namespace quor_veldra
