// UpdatePage: three paragraphs and the Update button.
#include "pages/update.hpp"

#include <string>

#include "components/app_container.hpp"
#include "components/button.hpp"
#include "pages/page_platform.hpp"
#include "utils/check_updates.hpp"
#include "utils/logger.hpp"
#include "webui/hooks.hpp"

namespace quor_veldra {

// Shows the offered release beside the running version and lets the user fetch it. With
// `app_version` 1.2 and an offered 1.3 the first line reads "Your current version is 1.2, please
// update to version 1.3". The button passes the address to `open_download_address` through the
// platform's opener.
webui::Element UpdatePage(const UpdatePageProps& props) {
    auto opener = webui::use_hook([] { return use_page_platform(); }).opener;
    std::string current = "Your current version is ";
    current += app_version;
    current += ", please update to version ";
    current += props.app_update.version;
    // Copied for the click handler, which runs after this function has returned and must not
    // depend on the `props` reference.
    auto url = props.app_update.url;
    auto update = button({.variant = ButtonVariant::Outline,
                          .size = ButtonSize::Sm,
                          .children = webui::text("Update"),
                          .onclick = [opener, url] {
                              log().debug("UpdateUrl {}", url);
                              if (!opener) return;
                              // A failure goes to the log only; the page shows no message and the
                              // button can be pressed again.
                              if (auto opened = open_download_address(*opener, url); !opened) {
                                  log().error("Failed to open URL: {}", opened.error().message);
                              }
                          }});
    return app_container(
        {.children = webui::el("div", "flex-col flex justify-center items-center gap-2",
                               {
                                   webui::el("p").child(current),
                                   webui::el("p").child(props.app_update.changelog),
                                   webui::el("p", "text-red-400 hover:text-red-300", {webui::text("")}),
                                   update,
                               })});
}

}  // namespace quor_veldra
