// The one factory of this machine's backends: X11 for every facility, the desktop's programs for
// opening addresses.
#include "platform/platform.hpp"

namespace quor::platform {

Platform native_platform(const X11Options& options) {
    return Platform{x11_display_information(options),
                    x11_screen_capture(options),
                    x11_input_simulator(options),
                    x11_event_tap(options),
                    x11_global_shortcuts(options),
                    x11_virtual_displays(options),
                    x11_permissions(),
                    desktop_opener()};
}

}  // namespace quor::platform
