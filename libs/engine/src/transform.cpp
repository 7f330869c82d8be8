// Transform arithmetic and its propagation to GlobalTransform.
#include "engine/transform.hpp"

#include <cmath>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/app.hpp"

namespace engine {

// Yaw a turns about Y, pitch b about X and roll c about Z. In the product the rightmost factor
// acts first, so a vector is rolled, then pitched, then yawed. The angles are in radians, as
// glm::angleAxis takes them.
glm::quat quat_from_euler(EulerRot order, float a, float b, float c) {
    switch (order) {
        case EulerRot::YXZ:
            break;
    }
    return glm::angleAxis(a, glm::vec3(0.0F, 1.0F, 0.0F)) * glm::angleAxis(b, glm::vec3(1.0F, 0.0F, 0.0F)) *
           glm::angleAxis(c, glm::vec3(0.0F, 0.0F, 1.0F));
}

Transform Transform::looking_at(glm::vec3 target, glm::vec3 up_hint) const {
    Transform t = *this;
    // Local +Z points from the target back to the translation, so the object looks along its -Z.
    const glm::vec3 back = translation - target;
    // The squared length is compared, so a target within about 1e-6 units counts as the same point
    // and the rotation stays as it was.
    if (glm::dot(back, back) < 1e-12F) {
        return t;
    }
    const glm::vec3 z = glm::normalize(back);
    glm::vec3 x = glm::cross(up_hint, z);
    if (glm::dot(x, x) < 1e-12F) {
        // Up parallel to the view direction: any perpendicular will do.
        x = glm::cross(std::abs(z.y) < 0.9F ? glm::vec3(0.0F, 1.0F, 0.0F) : glm::vec3(1.0F, 0.0F, 0.0F), z);
    }
    x = glm::normalize(x);
    const glm::vec3 y = glm::cross(z, x);
    t.rotation = glm::normalize(glm::quat_cast(glm::mat3(x, y, z)));
    return t;
}

void Transform::rotate_axis(glm::vec3 axis, float angle) {
    rotate(glm::angleAxis(angle, glm::normalize(axis)));
}

glm::mat4 Transform::compute_matrix() const {
    // Scale applies first, then rotation, then translation, so the translation is neither rotated
    // nor scaled.
    return glm::translate(glm::mat4(1.0F), translation) * glm::mat4_cast(rotation) *
           glm::scale(glm::mat4(1.0F), scale);
}

namespace {
void propagate_transforms(World& world) {
    for (auto [e, transform] : world.query<Transform>()) {
        if (auto* global = world.get<GlobalTransform>(e)) {
            global->matrix = transform.compute_matrix();
        } else {
            // The insert is queued because the query over the entities is still running.
            world.commands().entity(e).insert(GlobalTransform::from(transform));
        }
    }
}
}  // namespace

void TransformPlugin::build(App& app) const {
    app.add_systems(Stage::PostUpdate, system(propagate_transforms, "propagate_transforms"));
}

}  // namespace engine
