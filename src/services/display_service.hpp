// The display service: the control app's holder of the virtual-display front end.
#pragma once

#include "panelforge/virtual_display.hpp"

namespace quor_veldra {

/// Shared with the pages; adding and removing desktops go through `virtual_display`.
struct DisplayService {
    panelforge::VirtualDisplay virtual_display;
};

}  // namespace quor_veldra
