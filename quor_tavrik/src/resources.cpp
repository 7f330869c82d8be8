// The renderer's application state.
#include "resources.hpp"

#include "platform/platform.hpp"

namespace quor_tavrik {

// Builds the starting state around a newly allocated shared head pose, and selects the X11
// implementations for display information and screen capture.
AppState AppState::create() {
    AppState state;
    state.head_pose = std::make_shared<SharedHeadPose>();
    return state;
}

}  // namespace quor_tavrik

namespace quor_tavrik {

PlatformServices PlatformServices::native() {
    return {quor::platform::x11_display_information(), quor::platform::x11_screen_capture()};
}

}  // namespace quor_tavrik
