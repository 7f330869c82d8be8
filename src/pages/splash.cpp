// Splash: the route decision and the app-wide update check.
#include "pages/splash.hpp"

#include "components/app_container.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/page_platform.hpp"
#include "services/auth_service.hpp"
#include "webui/hooks.hpp"
#include "webui/task.hpp"
#include "webui/wait.hpp"

namespace quor_veldra {

namespace {
// Tasks find the router themselves: the runtime is current while they run.
webui::Task update_check(PageUpdateCheck check_update) {
    // The app-wide check has no stop: it may show its dialog whatever page is shown by then.
    static_cast<void>(co_await webui::await_task(check_update(webui::use_router(), nullptr)));
}

webui::Task route_decision(Shared<AuthService> auth,
                           std::shared_ptr<quor::platform::Permissions> permissions) {
    bool home = false;
    {
        auto service = SignalImpl::write(auth);
        home = service->can_go_to_home(*permissions);
    }
    webui::use_router().replace(home ? "/home" : "/user");
    co_return;
}
}  // namespace

webui::Element Splash() {
    auto auth = use_arc_context<AuthService>();
    webui::use_once([&] {
        auto platform = use_page_platform();
        if (platform.check_update) webui::spawn_forever(update_check(platform.check_update));
        webui::spawn(route_decision(auth, platform.permissions));
    });
    return app_container({.children = webui::el("div", "spinner")});
}

}  // namespace quor_veldra
