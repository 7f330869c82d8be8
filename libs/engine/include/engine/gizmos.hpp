// Immediate-mode debug lines: systems add line strips every frame; the render stage draws and
// then forgets them.
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/color.hpp"

namespace engine {

class App;

/// Resource: the lines to draw in this frame, in world space.
class Gizmos {
  public:
    struct Strip {
        std::vector<glm::vec3> points{};
        Color color{};
    };

    /// A line strip through `points`.
    void linestrip(std::vector<glm::vec3> points, Color color) {
        strips_.push_back(Strip{std::move(points), color});
    }
    void line(glm::vec3 a, glm::vec3 b, Color color) { linestrip({a, b}, color); }
    /// A closed rectangle of `size` in the local X-Y plane turned by `rotation`, centred on `center`.
    void rect(glm::vec3 center, glm::quat rotation, glm::vec2 size, Color color);

    [[nodiscard]] const std::vector<Strip>& strips() const { return strips_; }
    void clear() { strips_.clear(); }

  private:
    std::vector<Strip> strips_{};
};

/// Inserts Gizmos; the render plugin draws and clears them.
struct GizmoPlugin {
    void build(App& app) const;
};

}  // namespace engine
