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
#include "webui/channel.hpp"
#include "webui/router.hpp"

namespace quor_veldra {

/// Runs the update check for a page; true when a newer release was found. `page_alive` answers
/// whether the page that asked is still shown (a page that is gone shows no dialog).
using PageUpdateCheck =
    std::function<QCoro::Task<bool>(webui::Router router, std::function<bool()> page_alive)>;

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

/// The maker's web site: QUOR_VELDRA_WEBSITE, else "QUOR_VELDRA_WEBSITE=..." in the settings file
/// of the configuration folder's "quor_veldra"; empty when neither is set.
[[nodiscard]] std::string website_setting();

/// Runs `check` on its own and hands its answer to a page task through a channel, so the task is
/// resumed by the UI loop rather than from inside the finishing check.
[[nodiscard]] webui::detail::RecvAwaiter<bool> await_check(QCoro::Task<bool> check,
                                                           webui::Receiver<bool>& answer_from,
                                                           webui::Sender<bool> answer_to);

/// The provided `PagePlatform`, else one made once for the process by `PagePlatform::native`.
[[nodiscard]] PagePlatform use_page_platform();

}  // namespace quor_veldra
