// The one spot where the program's platform code is chosen: constructors of the X11 backends, and
// a bundle of every facility for programs that want them all.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/display_info.hpp"
#include "platform/event_tap.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/input_simulator.hpp"
#include "platform/opener.hpp"
#include "platform/permissions.hpp"
#include "platform/screen_capture.hpp"
#include "platform/virtual_displays.hpp"

namespace quor::platform {

/// Where the X11 backends connect: the X display name, empty for $DISPLAY. Each backend object
/// opens its own connection; when the connection fails its operations fail (nothing crashes).
struct X11Options {
    std::string display;
};

[[nodiscard]] std::unique_ptr<DisplayInformation> x11_display_information(const X11Options& options = {});
[[nodiscard]] std::unique_ptr<ScreenCapture> x11_screen_capture(const X11Options& options = {});
[[nodiscard]] std::unique_ptr<InputSimulator> x11_input_simulator(const X11Options& options = {});
[[nodiscard]] std::unique_ptr<EventTap> x11_event_tap(const X11Options& options = {});
[[nodiscard]] std::unique_ptr<GlobalShortcuts> x11_global_shortcuts(const X11Options& options = {});
[[nodiscard]] std::unique_ptr<VirtualDisplays> x11_virtual_displays(const X11Options& options = {});
[[nodiscard]] std::unique_ptr<Permissions> x11_permissions();

/// Removes the virtual displays that processes of this user made on the display and left behind when
/// they ended (crashed, killed) and gives their framebuffer back; what they were. Displays of a
/// process that still runs, of another user or of another machine stay, and so does every monitor
/// that no such process recorded.
[[nodiscard]] std::vector<LeftoverDisplay> x11_remove_leftover_virtual_displays(
    const X11Options& options = {});

/// Programs the desktop opener starts, all found through PATH.
struct OpenerOptions {
    /// Program and leading arguments; the address is appended as one more argument.
    std::vector<std::string> web_handler{"xdg-open"};
    /// Display-settings tools, tried in order; the first one installed is started.
    std::vector<std::vector<std::string>> display_settings_tools{{"gnome-control-center", "display"},
                                                                 {"kcmshell6", "kcm_kscreen"},
                                                                 {"kcmshell5", "kcm_kscreen"},
                                                                 {"xfce4-display-settings"},
                                                                 {"lxqt-config-monitor"},
                                                                 {"mate-display-properties"},
                                                                 {"cinnamon-settings", "display"},
                                                                 {"arandr"}};
};

[[nodiscard]] std::unique_ptr<Opener> desktop_opener(const OpenerOptions& options = {});

/// Every facility at once.
struct Platform {
    std::unique_ptr<DisplayInformation> displays;
    std::unique_ptr<ScreenCapture> capture;
    std::unique_ptr<InputSimulator> input;
    std::unique_ptr<EventTap> event_tap;
    std::unique_ptr<GlobalShortcuts> shortcuts;
    std::unique_ptr<VirtualDisplays> virtual_displays;
    std::unique_ptr<Permissions> permissions;
    std::unique_ptr<Opener> opener;
};

/// The platform this build runs on (X11).
[[nodiscard]] Platform native_platform(const X11Options& options = {});

}  // namespace quor::platform
