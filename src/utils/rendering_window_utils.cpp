/*
 * Describes each Qt screen in physical pixels and hands the description to the monitor handler,
 * which matches it against the known displays. Loading the desktops repeats this for each screen
 * and keeps the matches.
 */
#include "utils/rendering_window_utils.hpp"

#include <QGuiApplication>
#include <QScreen>

#include "utils/monitor_utils.hpp"

namespace quor_veldra {

common_brel::MonitorDescriptor describe_screen(const QScreen& screen) {
    auto rect = monitor_rect(screen);
    common_brel::MonitorDescriptor d;
    auto name = screen.name().toStdString();
    // An empty name is not copied, so the descriptor keeps its default and the handler can tell
    // that the screen has no name.
    if (!name.empty()) d.name = name;
    d.x = rect.x;
    d.y = rect.y;
    d.width = rect.width;
    d.height = rect.height;
    d.scale_factor = screen.devicePixelRatio();
    return d;
}

std::optional<common_brel::RenderingWindow> get_rendering_window_from_handle(
    const QScreen& screen, quor::platform::DisplayInformation& displays) {
    return common_brel::CommonMonitorHandler(displays).get_rendering_window_from_handle(
        describe_screen(screen));
}

std::vector<common_brel::RenderingWindow> load_screen_desktops(quor::platform::DisplayInformation& displays) {
    std::vector<common_brel::RenderingWindow> out;
    for (auto* screen : QGuiApplication::screens()) {
        // A screen without a desktop is skipped, so positions in the result need not equal
        // positions in Qt's screen list.
        if (auto w = get_rendering_window_from_handle(*screen, displays)) out.push_back(std::move(*w));
    }
    return out;
}

}  // namespace quor_veldra
