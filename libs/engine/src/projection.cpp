// Perspective projection matrix.
#include <glm/gtc/matrix_transform.hpp>

#include "engine/camera.hpp"

namespace engine {

glm::mat4 PerspectiveProjection::matrix() const {
    return glm::perspectiveRH_NO(fov, aspect_ratio, near, far);
}

}  // namespace engine
