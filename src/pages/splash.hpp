// The start page ("/"): a spinner while it decides between the home page and the permissions
// page; it also starts the update check, which outlives it.
#pragma once

#include "webui/element.hpp"

namespace quor_veldra {

[[nodiscard]] webui::Element Splash();

}  // namespace quor_veldra
