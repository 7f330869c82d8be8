// Placement of entities: the local Transform that systems edit and the GlobalTransform that the
// post-update stage derives from it (entities have no parents, so the two describe the same pose).
#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace engine {

class App;

/// Euler angle orders for quat_from_euler.
enum class EulerRot {
    /// Intrinsic Y, then X, then Z: Ry(a) * Rx(b) * Rz(c).
    YXZ,
};

/// Rotation from three Euler angles (radians) in the given intrinsic order.
[[nodiscard]] glm::quat quat_from_euler(EulerRot order, float a, float b, float c);

/// Translation, rotation and scale of an entity. Forward is -Z, right +X, up +Y.
struct Transform {
    glm::vec3 translation{0.0F};
    glm::quat rotation{1.0F, 0.0F, 0.0F, 0.0F};
    glm::vec3 scale{1.0F};

    static Transform from_xyz(float x, float y, float z) { return Transform{glm::vec3(x, y, z)}; }
    static Transform from_translation(glm::vec3 t) { return Transform{t}; }
    static Transform from_rotation(glm::quat r) { return Transform{glm::vec3(0.0F), r}; }
    [[nodiscard]] Transform with_rotation(glm::quat r) const {
        Transform t = *this;
        t.rotation = r;
        return t;
    }
    /// This transform turned so its forward (-Z) points at `target`, with `up` as near up as can be.
    [[nodiscard]] Transform looking_at(glm::vec3 target, glm::vec3 up) const;

    /// Turns by `r` in world space (the new turn applied on the left).
    void rotate(glm::quat r) { rotation = glm::normalize(r * rotation); }
    /// Turns by `angle` radians about a world axis.
    void rotate_axis(glm::vec3 axis, float angle);
    void rotate_x(float angle) { rotate_axis(glm::vec3(1.0F, 0.0F, 0.0F), angle); }
    void rotate_y(float angle) { rotate_axis(glm::vec3(0.0F, 1.0F, 0.0F), angle); }
    void rotate_z(float angle) { rotate_axis(glm::vec3(0.0F, 0.0F, 1.0F), angle); }

    [[nodiscard]] glm::vec3 right() const { return rotation * glm::vec3(1.0F, 0.0F, 0.0F); }
    [[nodiscard]] glm::vec3 up() const { return rotation * glm::vec3(0.0F, 1.0F, 0.0F); }
    [[nodiscard]] glm::vec3 forward() const { return rotation * glm::vec3(0.0F, 0.0F, -1.0F); }
    /// Local-to-world matrix: translate * rotate * scale.
    [[nodiscard]] glm::mat4 compute_matrix() const;
};

/// World placement derived from Transform in the post-update stage; inserted there when missing.
struct GlobalTransform {
    glm::mat4 matrix{1.0F};

    [[nodiscard]] glm::vec3 translation() const { return glm::vec3(matrix[3]); }
    [[nodiscard]] glm::mat4 compute_matrix() const { return matrix; }
    static GlobalTransform from(const Transform& t) { return GlobalTransform{t.compute_matrix()}; }
};

/// Keeps GlobalTransform in step with Transform in the post-update stage.
struct TransformPlugin {
    void build(App& app) const;
};

}  // namespace engine
