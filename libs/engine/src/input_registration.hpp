// The input resources and events, registered by the input plugin and by the window plugin
// (which feeds them, and works without the input plugin).
#pragma once

#include "engine/app.hpp"

namespace engine::internal {

void register_input(App& app);

}  // namespace engine::internal
