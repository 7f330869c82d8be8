// The pages' desktop facilities: the context or this machine's.
#include "pages/page_platform.hpp"

#include <cstdlib>
#include <memory>

#include "platform/platform.hpp"
#include "utils/settings.hpp"
#include "webui/hooks.hpp"

namespace quor_veldra {

// Supplies the pages with their desktop facilities. `use_page_platform` prefers a provided context
// and otherwise builds the native set on first need; `native` fills it and wraps the update check
// in a reusable closure. The web site is looked up in the environment first, where an empty value
// counts as unset, and then in the settings file.
std::string website_setting() {
    if (const char* env = std::getenv("QUOR_VELDRA_WEBSITE"); env && *env) return env;
    auto file = read_settings(settings_file());
    auto it = file.find("QUOR_VELDRA_WEBSITE");
    return it == file.end() ? std::string() : it->second;
}

namespace {
QCoro::Task<UpdateOutcome> run_page_check(std::shared_ptr<quor::platform::Opener> opener,
                                          webui::Router router, std::shared_ptr<UpdateCheckStop> stop,
                                          UpdateSettings settings, UpdateDialog dialog) {
    // Named first: its lambda is not made inside the co_await.
    auto checking =
        check_app_update_with_dialog([router](const std::string& path) { router.replace(path); }, *opener,
                                     std::move(settings), std::move(dialog), std::move(stop));
    co_return co_await std::move(checking);
}
}  // namespace

PageUpdateCheck page_update_check(std::shared_ptr<quor::platform::Opener> opener,
                                  std::function<UpdateSettings()> settings, UpdateDialog dialog) {
    return [opener = std::move(opener), settings = std::move(settings), dialog = std::move(dialog)](
               webui::Router router, std::shared_ptr<UpdateCheckStop> stop) {
        // `opener` and `dialog` are copied, not moved, so the closure can be run again.
        return run_page_check(opener, std::move(router), std::move(stop), settings(), dialog);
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

PagePlatform use_page_platform() {
    if (auto provided = webui::try_use_context<PagePlatform>()) return *provided;
    // Made on the first call without a context and then kept, so a web site setting changed later
    // is not seen until the next start.
    static const PagePlatform native = PagePlatform::native();
    return native;
}

}  // namespace quor_veldra
