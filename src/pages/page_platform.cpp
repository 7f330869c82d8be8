// The pages' desktop facilities: the context or this machine's.
#include "pages/page_platform.hpp"

#include <cstdlib>
#include <fstream>

#include <QStandardPaths>

#include "platform/platform.hpp"
#include "utils/check_updates.hpp"
#include "webui/hooks.hpp"

namespace quor_veldra {

std::string website_setting() {
    if (const char* env = std::getenv("QUOR_VELDRA_WEBSITE"); env && *env) return env;
    const auto config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    if (config.empty()) return {};
    std::ifstream in(std::filesystem::path(config) / "quor_veldra" / "settings");
    constexpr std::string_view key = "QUOR_VELDRA_WEBSITE=";
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key)) return line.substr(key.size());
    }
    return {};
}

namespace {
// A coroutine of its own so that what it uses lives in its frame.
QCoro::Task<bool> native_update_check(std::shared_ptr<quor::platform::Opener> opener, webui::Router router,
                                      std::function<bool()> page_alive) {
    auto dialog = native_update_dialog();
    // Named before the co_await: g++ 12 destroys by-value temporaries of a co_await operand twice
    // when the awaited task completes at once (no update address), which freed the router's state.
    ReplaceRoute replace_route = [router](const std::string& path) { router.replace(path); };
    UpdateDialog ask = [dialog, page_alive](const QString& title, const QString& text) {
        return page_alive() && dialog(title, text);
    };
    UpdateSettings settings = UpdateSettings::load();
    co_return co_await check_app_update_with_dialog(std::move(replace_route), *opener, std::move(settings),
                                                    std::move(ask));
}
}  // namespace

PagePlatform PagePlatform::native() {
    PagePlatform p;
    p.permissions = quor::platform::x11_permissions();
    p.opener = quor::platform::desktop_opener();
    p.displays = quor::platform::x11_display_information();
    auto opener = p.opener;
    p.check_update = [opener](webui::Router router, std::function<bool()> page_alive) {
        return native_update_check(opener, std::move(router), std::move(page_alive));
    };
    p.website = website_setting();
    return p;
}

PagePlatform use_page_platform() {
    if (auto provided = webui::try_use_context<PagePlatform>()) return *provided;
    static const PagePlatform native = PagePlatform::native();
    return native;
}

}  // namespace quor_veldra
