// What the pages need from the desktop besides the shared services: permissions, the opener, the
// display list, the update check and the maker's web-site address. The root may provide one as a
// context; without it the pages use this machine's.
#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/display_info.hpp"
#include "platform/opener.hpp"
#include "platform/permissions.hpp"
#include "utils/check_updates.hpp"
#include "webui/router.hpp"

namespace quor_veldra {

/// Runs the update check for a page. The page that asked fires `stop` when it goes away, which ends
/// the check; an app-wide check has none.
using PageUpdateCheck =
    std::function<QCoro::Task<UpdateOutcome>(webui::Router router, std::shared_ptr<UpdateCheckStop> stop)>;

struct PagePlatform {
    std::shared_ptr<quor::platform::Permissions> permissions;
    std::shared_ptr<quor::platform::Opener> opener;
    std::shared_ptr<quor::platform::DisplayInformation> displays;
    PageUpdateCheck check_update;
    /// The maker's web site; empty: "Contact Us" does nothing.
    std::string website;

    /// This machine's facilities, the real update check and the web site from the settings.
    [[nodiscard]] static PagePlatform native();
};

/// The pages' update check: `check_app_update_with_dialog` on the page's router, with the settings
/// read at each run, the given dialog, and `opener` for the download.
[[nodiscard]] PageUpdateCheck page_update_check(std::shared_ptr<quor::platform::Opener> opener,
                                                std::function<UpdateSettings()> settings,
                                                UpdateDialog dialog);

/// The maker's web site: QUOR_VELDRA_WEBSITE, else the same key in the settings file
/// (`read_settings`); empty when neither is set.
[[nodiscard]] std::string website_setting();

/// The provided `PagePlatform`, else one made once for the process by `PagePlatform::native`.
[[nodiscard]] PagePlatform use_page_platform();

}  // namespace quor_veldra
