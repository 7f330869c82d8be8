// CliArgs: the renderer's whole configuration, passed as one JSON text after "--json".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common_brel/data/rendering_window.hpp"

namespace common_brel {

/// The renderer's start-up record.
struct CliArgs {
    /// The glasses' display; present when the control app started the renderer.
    std::optional<RenderingWindow> monitor;
    /// The glasses' USB vendor id as decimal text; carried, not interpreted.
    std::optional<std::string> ar_device;
    /// Desktops to show when the window opens, in order.
    std::vector<RenderingWindow> initial_rendering_monitors;

    friend bool operator==(const CliArgs&, const CliArgs&) = default;
};

/// Debug form: "CliArgs { monitor: Some(...), ar_device: None, initial_rendering_monitors: [...] }".
[[nodiscard]] std::string to_debug_string(const CliArgs& a);

}  // namespace common_brel
