// The home page's view while glasses are selected: starts the renderer on the chosen desktop when
// it mounts and stops it when it unmounts, shows the link state and, while connected, the desktops.
#pragma once

#include "models/ar_device.hpp"
#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct GlassesConnectedProps {
    ArDevice device{};
    friend bool operator==(const GlassesConnectedProps&, const GlassesConnectedProps&) = default;
};

[[nodiscard]] webui::Element GlassesConnected(const GlassesConnectedProps& props);

}  // namespace quor_veldra
