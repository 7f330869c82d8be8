// The two instruction blocks of the permissions page: setting up the glasses and controlling the
// 3D view, each in a collapsible panel.
#pragma once

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct ConnectionInstructionsProps {
    /// The panel's initial open state.
    bool default_open = false;
    friend bool operator==(const ConnectionInstructionsProps&, const ConnectionInstructionsProps&) = default;
};

[[nodiscard]] webui::Element ConnectionInstructions(const ConnectionInstructionsProps& props);
/// Initially open.
[[nodiscard]] webui::Element ControlInstructions();

}  // namespace quor_veldra
