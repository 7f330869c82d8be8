// Collapsible panel: a dashed-border box with a clickable heading row that shows or hides its
// body; the body stays in the document and only its classes hide it.
#pragma once

#include <string>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct CollapsibleProps {
    std::string title{};
    /// The open state at the first render; later values are not looked at.
    bool default_open = false;
    webui::Element children{};

    friend bool operator==(const CollapsibleProps&, const CollapsibleProps&) = default;
};

[[nodiscard]] webui::Element Collapsible(const CollapsibleProps& props);

[[nodiscard]] inline webui::Element collapsible(CollapsibleProps props) {
    return webui::component(Collapsible, std::move(props));
}

}  // namespace quor_veldra
