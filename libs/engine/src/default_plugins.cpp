// The standard plugin group.
#include "engine/default_plugins.hpp"

#include "engine/app.hpp"
#include "engine/gizmos.hpp"
#include "engine/input.hpp"
#include "engine/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"

namespace engine {

// Adds the engine's standard plugins to an app in one call, passing the group's own window member
// instead of a default-built plugin.
void DefaultPlugins::build(App& app) const {
    app.add_plugins(TimePlugin{}, TransformPlugin{}, InputPlugin{}, window, RenderPlugin{}, GizmoPlugin{});
}

}  // namespace engine
