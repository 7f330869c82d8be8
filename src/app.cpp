/*
 * Builds the root element of the control app's user interface. App first creates the monitor
 * state, then hands it and the services down through contexts, so that the pages it routes to can
 * share them. The tray icon and the clean-up at the end of the UI loop are set up once, after the
 * service that the clean-up uses. The returned element links the icon and style sheets, shows
 * toasts and lets the router choose the page.
 */
#include "app.hpp"

#include <QObject>
#include <QSystemTrayIcon>

#include "assets.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/pages.hpp"
#include "router.hpp"
#include "services/app_state.hpp"
#include "services/auth_service.hpp"
#include "services/display_service.hpp"
#include "services/glasses_service.hpp"
#include "services/shortcut_service.hpp"
#include "services/tavrik_service.hpp"
#include "utils/app_exit.hpp"
#include "utils/path_resolver.hpp"
#include "utils/tray_utils.hpp"
#include "webui/app.hpp"
#include "webui/webui.hpp"

namespace quor_veldra {

namespace {

// Packed names start with "/assets/"; the page links them relative to the Resources folder.
std::string link_of(std::string_view packed) {
    // "/assets/main.css" becomes "assets/main.css"; a name without the leading slash is kept as it
    // is.
    return std::string(packed.starts_with('/') ? packed.substr(1) : packed);
}

}  // namespace

webui::Element App() {
    auto selected_monitor = webui::use_persistent<std::optional<RenderingWindow>>(
        "selected_monitor", [] { return std::optional<RenderingWindow>{}; });
    auto toasts = webui::use_toast_manager();
    auto monitors = webui::use_signal(std::vector<RenderingWindow>{});
    // Built from the two signals above, so it has to come after them.
    auto& other_monitors =
        webui::use_hook([&] { return AppState::make_other_monitors(selected_monitor, monitors); });
    webui::use_context_provider([&] {
        return AppState{other_monitors, monitors, webui::Signal<std::optional<bool>>(std::nullopt),
                        webui::Signal<bool>(false), selected_monitor};
    });
    // Kept in a variable, unlike the services below, because the exit handler needs it.
    auto& tavrik = webui::use_context_provider(
        [] { return Shared<TavrikService>(TavrikService(asset_release_path(assets::QUOR_TAVRIK))); });
    webui::use_context_provider([] { return Shared<GlassesService>(GlassesService()); });
    webui::use_context_provider([] { return Shared<DisplayService>(DisplayService::create()); });
    webui::use_context_provider([] { return Shared<AuthService>(AuthService{}); });
    webui::use_context_provider([] { return Shared<ShortcutService>(ShortcutService()); });
    // The tray connection belongs in here: made on every call of App, it would answer one click
    // several times.
    webui::use_once([&] {
        auto& tray = setup_tray(asset_release_path(assets::TRAY_ICON));
        QObject::connect(&tray, &QSystemTrayIcon::activated, [](QSystemTrayIcon::ActivationReason reason) {
            on_tray_icon_event(reason, webui::main_window());
        });
        // Captures the shared handle by value, since the handler runs long after this call of App
        // has returned.
        end_process_with_the_ui_loop([tavrik] { tavrik.write()->remove_socket_file(); });
    });

    return webui::el("div").children({
        webui::el("link").attr("rel", "icon").attr("href", link_of(assets::FAVICON)),
        webui::el("link").attr("rel", "stylesheet").attr("href", link_of(assets::MAIN_CSS)),
        webui::el("link").attr("rel", "stylesheet").attr("href", link_of(assets::TAILWIND_CSS)),
        webui::toast_frame(toasts),
        webui::router_view([](std::string_view path) -> std::optional<webui::Element> {
            auto route = parse_route(path);
            // A path that is no known route yields no element, which leaves the answer to the
            // router.
            if (!route) return std::nullopt;
            return page_for(*route);
        }),
    });
}

}  // namespace quor_veldra
