// Splash: the route decision and the app-wide update check.
#include "pages/splash.hpp"

#include <memory>

#include "components/app_container.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/page_platform.hpp"
#include "services/auth_service.hpp"
#include "webui/hooks.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

namespace {
// Tasks find the router themselves: the runtime is current while they run.
// One owned pointer: class-type parameters of coroutines that await the check come out
// destroyed twice with this compiler.
webui::Task update_check(PagePlatform* raw) {
    std::unique_ptr<PagePlatform> platform(raw);
    // The app-wide check has no stop: it may show its dialog whatever page is shown by then.
    auto answer = webui::channel<bool>();
    auto waiting = await_check(platform->check_update(webui::use_router(), nullptr), answer.second,
                               std::move(answer.first));
    static_cast<void>(co_await std::move(waiting));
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
    static_cast<void>(webui::use_hook([&] {
        auto platform = use_page_platform();
        if (platform.check_update) webui::spawn_forever(update_check(new PagePlatform(platform)));
        webui::spawn(route_decision(auth, platform.permissions));
        return true;
    }));
    return app_container({.children = webui::el("div", "spinner")});
}

}  // namespace quor_veldra
