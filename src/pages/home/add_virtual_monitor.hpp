// The form that adds a virtual desktop: name, size, refresh rate, pixel density and HiDPI; "Add
// Desktop" creates the display, waits until the system lists it and activates it in the renderer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "panelforge/virtual_display_config.hpp"
#include "platform/display_info.hpp"
#include "platform/result.hpp"
#include "services/display_service.hpp"
#include "webui/element.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

[[nodiscard]] webui::Element AddVirtualMonitor();

/// An unsigned 32-bit decimal: one optional leading "+", then digits only, at most 4294967295.
[[nodiscard]] std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept;

}  // namespace quor_veldra
