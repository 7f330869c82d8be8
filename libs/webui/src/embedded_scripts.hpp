// The page scripts built into the library: idiomorph and our bridge shim.
#pragma once

#include <string_view>

namespace webui::detail {

extern const std::string_view idiomorph_js;
extern const std::string_view shim_js;

}  // namespace webui::detail
