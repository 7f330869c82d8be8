// The standard plugin group: time, transforms, input, windows, rendering and gizmos.
#pragma once

#include <utility>

#include "engine/window.hpp"

namespace engine {

class App;

/// Time, Transform, Input, Window (replaceable with set), Render and Gizmo plugins, in that order.
struct DefaultPlugins {
    WindowPlugin window{};

    /// Uses this window plugin instead of the default one.
    DefaultPlugins& set(WindowPlugin plugin) {
        window = std::move(plugin);
        return *this;
    }
    void build(App& app) const;
};

}  // namespace engine
