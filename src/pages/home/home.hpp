// The home page ("/home"): listener of the glasses, renderer and shortcut services, owner of the
// selected glasses, showing the connected or the not-connected view.
#pragma once

#include "models/ar_device.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

[[nodiscard]] webui::Element Home();

/// The record "Try Without Glasses" sends.
[[nodiscard]] ArDevice virtual_device();

}  // namespace quor_veldra
