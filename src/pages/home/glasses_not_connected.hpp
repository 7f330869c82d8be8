// The home page's view while no glasses are selected: a waiting text with Refresh, or the detected
// glasses with a Connect button each.
#pragma once

#include <vector>

#include "models/ar_device.hpp"
#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct GlassesNotConnectedProps {
    std::vector<ArDevice> devices{};
    webui::Callback<ArDevice> on_connect{};
    webui::EventHandler on_refresh{};
    friend bool operator==(const GlassesNotConnectedProps&, const GlassesNotConnectedProps&) = default;
};

[[nodiscard]] webui::Element GlassesNotConnected(const GlassesNotConnectedProps& props);

}  // namespace quor_veldra
