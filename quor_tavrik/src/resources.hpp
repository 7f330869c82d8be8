// The renderer's application state resource and the event that asks to move the real pointer onto a
// desktop.
#pragma once

#include <memory>
#include <optional>

#include "common_brel/data/rendering_window.hpp"
#include "data/head_pose_data.hpp"
#include "engine/entity.hpp"
#include "platform/display_info.hpp"
#include "platform/screen_capture.hpp"

namespace quor_tavrik {

/// Engine resource of the renderer, living for the whole run.
struct AppState {
    std::shared_ptr<SharedHeadPose> head_pose;
    /// The screen under the pointer when a button was pressed.
    std::optional<engine::Entity> selected_screen;
    /// The camera, once spawned.
    std::optional<engine::Entity> camera;

    /// A fresh head orientation, nothing selected, no camera.
    [[nodiscard]] static AppState create();
};

/// The platform facilities the renderer's systems use; the X11 ones in the program, fakes in tests.
struct PlatformServices {
    std::shared_ptr<quor::platform::DisplayInformation> displays;
    std::shared_ptr<quor::platform::ScreenCapture> capture;

    /// The facilities of the running desktop.
    [[nodiscard]] static PlatformServices native();
};

/// A short click on a screen: the desktop shown and the clicked pixel of its captured frame.
struct MonitorEvent {
    std::optional<common_brel::RenderingWindow> window;
    float x = 0.0F;
    float y = 0.0F;
};

}  // namespace quor_tavrik
