// Gizmo shapes and the gizmo plugin.
#include "engine/gizmos.hpp"

#include "engine/app.hpp"

namespace engine {

// Records a rectangle's outline as a line strip and registers the Gizmos resource. The corners are
// laid out around the origin from half the size, rotated, then moved to the centre; repeating the
// first makes five points for four edges.
void Gizmos::rect(glm::vec3 center, glm::quat rotation, glm::vec2 size, Color color) {
    const glm::vec2 h = size * 0.5F;
    const glm::vec3 local[4] = {{-h.x, h.y, 0.0F}, {h.x, h.y, 0.0F}, {h.x, -h.y, 0.0F}, {-h.x, -h.y, 0.0F}};
    std::vector<glm::vec3> points;
    points.reserve(5);
    for (const auto& p : local) {
        points.push_back(center + rotation * p);
    }
    points.push_back(points.front());
    linestrip(std::move(points), color);
}

void GizmoPlugin::build(App& app) const {
    app.init_resource<Gizmos>();
}

}  // namespace engine
