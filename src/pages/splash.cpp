// Splash: the route decision and the app-wide update check.
#include "pages/splash.hpp"

#include "components/app_container.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/page_platform.hpp"
#include "services/auth_service.hpp"
#include "webui/hooks.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

namespace {
webui::Task update_check(PagePlatform platform, webui::Router router) {
    // The app-wide check may show its dialog whatever page is shown by then.
    static_cast<void>(co_await platform.check_update(router, [] { return true; }));
}

webui::Task route_decision(Shared<AuthService> auth, std::shared_ptr<quor::platform::Permissions> permissions,
                           webui::Router router) {
    bool home = false;
    {
        auto service = SignalImpl::write(auth);
        home = service->can_go_to_home(*permissions);
    }
    router.replace(home ? "/home" : "/user");
    co_return;
}
}  // namespace

webui::Element Splash() {
    auto router = webui::use_router();
    auto auth = use_arc_context<AuthService>();
    static_cast<void>(webui::use_hook([&] {
        auto platform = use_page_platform();
        if (platform.check_update) webui::spawn_forever(update_check(platform, router));
        webui::spawn(route_decision(auth, platform.permissions, router));
        return true;
    }));
    return app_container({.children = webui::el("div", "spinner")});
}

}  // namespace quor_veldra
