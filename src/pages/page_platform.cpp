// The pages' desktop facilities: the context or this machine's.
#include "pages/page_platform.hpp"

#include <cstdlib>
#include <memory>

#include "platform/platform.hpp"
#include "utils/settings.hpp"
#include "webui/hooks.hpp"

namespace quor_veldra {

std::string website_setting() {
    if (const char* env = std::getenv("QUOR_VELDRA_WEBSITE"); env && *env) return env;
    auto file = read_settings(settings_file());
    auto it = file.find("QUOR_VELDRA_WEBSITE");
    return it == file.end() ? std::string() : it->second;
}

namespace {
// What the check coroutine works with. Our QCoro coroutines take one plain pointer and own it:
// by-value parameters of class type come out destroyed twice with this compiler.
struct PageCheck {
    std::shared_ptr<quor::platform::Opener> opener;
    webui::Router router;
    std::shared_ptr<UpdateCheckStop> stop;
    UpdateSettings settings;
    UpdateDialog dialog;
};

QCoro::Task<bool> run_page_check(PageCheck* raw) {
    std::unique_ptr<PageCheck> check(raw);
    // The handlers hold only a pointer into this frame, which outlives the call. The call stands
    // outside the co_await so that its by-value arguments are destroyed once.
    auto checking =
        check_app_update_with_dialog([raw](const std::string& path) { raw->router.replace(path); },
                                     *check->opener, check->settings, check->dialog, check->stop);
    co_return co_await std::move(checking);
}
}  // namespace

PageUpdateCheck page_update_check(std::shared_ptr<quor::platform::Opener> opener,
                                  std::function<UpdateSettings()> settings, UpdateDialog dialog) {
    return [opener = std::move(opener), settings = std::move(settings), dialog = std::move(dialog)](
               webui::Router router, std::shared_ptr<UpdateCheckStop> stop) {
        return run_page_check(new PageCheck{opener, std::move(router), std::move(stop), settings(), dialog});
    };
}

PagePlatform PagePlatform::native() {
    PagePlatform p;
    p.permissions = quor::platform::x11_permissions();
    p.opener = quor::platform::desktop_opener();
    p.displays = quor::platform::x11_display_information();
    p.check_update = page_update_check(
        p.opener, [] { return UpdateSettings::load(); }, native_update_dialog());
    p.website = website_setting();
    return p;
}

namespace {
struct Forward {
    QCoro::Task<bool> check;
    webui::Sender<bool> answer_to;
};

QCoro::Task<> forward_answer(Forward* raw) {
    std::unique_ptr<Forward> forward(raw);
    const bool answer = co_await std::move(forward->check);
    static_cast<void>(forward->answer_to.send(answer));
}
}  // namespace

webui::detail::RecvAwaiter<bool> await_check(QCoro::Task<bool> check, webui::Receiver<bool>& answer_from,
                                             webui::Sender<bool> answer_to) {
    // A running QCoro task goes on when its handle is dropped.
    static_cast<void>(forward_answer(new Forward{std::move(check), std::move(answer_to)}));
    return answer_from.recv();
}

PagePlatform use_page_platform() {
    if (auto provided = webui::try_use_context<PagePlatform>()) return *provided;
    static const PagePlatform native = PagePlatform::native();
    return native;
}

}  // namespace quor_veldra
