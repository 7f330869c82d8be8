// The permissions and instructions page ("/user"): screen recording first, then accessibility,
// then the setup and control instructions with "Continue" to the home page.
#pragma once

#include "webui/element.hpp"

namespace quor_veldra {

[[nodiscard]] webui::Element UserInfo();

}  // namespace quor_veldra
