// The frame every page is drawn in: violet gradient, one centred card with the header (back
// button, brand, tagline, an action at the right), the page's content and the version footer.
#pragma once

#include <optional>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct AppContainerProps {
    webui::Element children{};
    /// Drawn at the right end of the header, in place of the user button.
    std::optional<webui::Element> header_action{};
    /// Drawn at the right end of the footer.
    std::optional<webui::Element> footer_action{};
    /// With no header action: draws the user button, which opens "/user".
    bool show_user_button = false;

    friend bool operator==(const AppContainerProps&, const AppContainerProps&) = default;
};

[[nodiscard]] webui::Element AppContainer(const AppContainerProps& props);

[[nodiscard]] inline webui::Element app_container(AppContainerProps props) {
    return webui::component(AppContainer, std::move(props));
}

}  // namespace quor_veldra
