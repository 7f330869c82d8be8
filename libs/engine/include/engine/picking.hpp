// Mesh picking: a ray from the camera of the window under the pointer, tested against every mesh,
// and pointer press, release and click events triggered on the nearest hit entity's observers.
#pragma once

#include <chrono>
#include <cstdint>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <optional>
#include <string>

#include "engine/camera.hpp"
#include "engine/entity.hpp"
#include "engine/mesh.hpp"
#include "engine/transform.hpp"

namespace engine {

class App;

/// Buttons as picking names them: primary (left), secondary (right), middle.
enum class PointerButton { Primary, Secondary, Middle };

/// Which pointer; there is one, the mouse.
enum class PointerId { Mouse };

/// Where the pointer was: its window and logical position there.
struct Location {
    Entity target{};
    glm::vec2 position{0.0F};
};

/// What a pick ray hit.
struct HitData {
    Entity camera{};
    /// Distance from the ray's origin.
    float depth = 0.0F;
    std::optional<glm::vec3> position{};
    std::optional<glm::vec3> normal{};
};

/// A button went down over the entity.
struct Press {
    PointerButton button = PointerButton::Primary;
    HitData hit{};
};
/// A button went up over the entity.
struct Release {
    PointerButton button = PointerButton::Primary;
    HitData hit{};
};
/// A button went down and up over the same entity.
struct Click {
    PointerButton button = PointerButton::Primary;
    HitData hit{};
    /// From the press to the release.
    std::chrono::nanoseconds duration{0};
};

/// A pointer event on an entity; triggered on the entity's observers and sent as an event.
template <class E>
struct Pointer {
    Entity target{};
    PointerId pointer_id = PointerId::Mouse;
    Location pointer_location{};
    E event{};
};

/// Debug texts, e.g. Pointer { target: 3v1, pointer_id: Mouse, pointer_location: Location {...},
/// event: Press { button: Primary, hit: HitData {...} } }.
[[nodiscard]] std::string to_debug_string(const HitData& hit);
[[nodiscard]] std::string to_debug_string(const Pointer<Press>& p);
[[nodiscard]] std::string to_debug_string(const Pointer<Release>& p);
[[nodiscard]] std::string to_debug_string(const Pointer<Click>& p);

/// A half-line; direction has unit length.
struct Ray3d {
    glm::vec3 origin{0.0F};
    glm::vec3 direction{0.0F, 0.0F, -1.0F};
};

/// The ray through a physical pixel position of a viewport of the given physical size, from a
/// camera at `camera` with `projection`. None for an empty viewport.
[[nodiscard]] std::optional<Ray3d> viewport_to_world(const GlobalTransform& camera,
                                                     const PerspectiveProjection& projection,
                                                     glm::vec2 viewport_size, glm::vec2 physical_position);

/// Nearest intersection of a ray with a mesh placed by `model`.
struct RayMeshHit {
    float distance = 0.0F;
    glm::vec3 point{0.0F};
    glm::vec3 normal{0.0F};
    std::uint32_t triangle = 0;
};
/// Tests every triangle, both faces; none when the ray misses.
[[nodiscard]] std::optional<RayMeshHit> ray_mesh_intersection(const Ray3d& ray, const Mesh& mesh,
                                                              const glm::mat4& model);

/// Component: leaves an entity with a mesh out of picking when `enabled` is false.
struct Pickable {
    bool enabled = true;
};

/// Adds the picking system to the pre-update stage (after input) and the Pointer events.
struct MeshPickingPlugin {
    void build(App& app) const;
};

}  // namespace engine
