// The page shown for each route.
#pragma once

#include "router.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

/// The page of `route`.
[[nodiscard]] webui::Element page_for(const Route& route);

}  // namespace quor_veldra
