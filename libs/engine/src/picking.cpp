// Pick rays, ray-mesh tests, and the picking system that turns button changes over meshes into
// pointer events on the hit entity.
#include "engine/picking.hpp"

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <limits>
#include <sstream>
#include <unordered_map>

#include "engine/app.hpp"
#include "engine/input.hpp"
#include "engine/time.hpp"
#include "engine/window.hpp"

namespace engine {

namespace {

std::string vec_text(glm::vec3 v) {
    std::ostringstream out;
    out << "Vec3(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

std::string optional_vec_text(const std::optional<glm::vec3>& v) {
    return v ? "Some(" + vec_text(*v) + ")" : "None";
}

const char* button_text(PointerButton b) {
    switch (b) {
        case PointerButton::Primary:
            return "Primary";
        case PointerButton::Secondary:
            return "Secondary";
        case PointerButton::Middle:
            return "Middle";
    }
    // Reached only by a value outside the enumerators.
    return "Primary";
}

std::string location_text(const Location& l) {
    std::ostringstream out;
    out << "Location { target: " << l.target.to_debug_string() << ", position: Vec2(" << l.position.x << ", "
        << l.position.y << ") }";
    return out.str();
}

// Shared frame of the three event texts; the caller passes the event part already formatted.
template <class E>
std::string pointer_text(const Pointer<E>& p, const std::string& event) {
    return "Pointer { target: " + p.target.to_debug_string() +
           ", pointer_id: Mouse, pointer_location: " + location_text(p.pointer_location) +
           ", event: " + event + " }";
}

}  // namespace

std::string to_debug_string(const HitData& hit) {
    std::ostringstream out;
    out << "HitData { camera: " << hit.camera.to_debug_string() << ", depth: " << hit.depth
        << ", position: " << optional_vec_text(hit.position) << ", normal: " << optional_vec_text(hit.normal)
        << " }";
    return out.str();
}

std::string to_debug_string(const Pointer<Press>& p) {
    return pointer_text(p, std::string("Press { button: ") + button_text(p.event.button) +
                               ", hit: " + to_debug_string(p.event.hit) + " }");
}

std::string to_debug_string(const Pointer<Release>& p) {
    return pointer_text(p, std::string("Release { button: ") + button_text(p.event.button) +
                               ", hit: " + to_debug_string(p.event.hit) + " }");
}

std::string to_debug_string(const Pointer<Click>& p) {
    std::ostringstream duration;
    // Converted to fractional seconds, so a 250 ms click prints as 0.25s.
    duration << std::chrono::duration<double>(p.event.duration).count() << "s";
    return pointer_text(p, std::string("Click { button: ") + button_text(p.event.button) + ", hit: " +
                               to_debug_string(p.event.hit) + ", duration: " + duration.str() + " }");
}

// Unprojects a cursor position to a world-space ray. The position must use the same pixels as the
// viewport size, with y growing downwards; an empty viewport yields no ray.
std::optional<Ray3d> viewport_to_world(const GlobalTransform& camera, const PerspectiveProjection& projection,
                                       glm::vec2 viewport_size, glm::vec2 physical_position) {
    if (viewport_size.x <= 0.0F || viewport_size.y <= 0.0F) {
        return std::nullopt;
    }
    // Maps pixels to -1..1 and flips y: in an 800x600 viewport, (600, 150) becomes (0.5, 0.5) and
    // the top left corner (-1, 1).
    const glm::vec2 ndc(physical_position.x / viewport_size.x * 2.0F - 1.0F,
                        1.0F - physical_position.y / viewport_size.y * 2.0F);
    // The camera matrix places the camera in the world, so its inverse is the view matrix;
    // inverting the whole product leads from clip space back to the world.
    const glm::mat4 inverse = glm::inverse(projection.matrix() * glm::inverse(camera.matrix));
    // Depth runs from -1 at the near plane to 1 at the far plane, matching the perspectiveRH_NO
    // matrix of the projection.
    glm::vec4 near_point = inverse * glm::vec4(ndc, -1.0F, 1.0F);
    glm::vec4 far_point = inverse * glm::vec4(ndc, 1.0F, 1.0F);
    near_point /= near_point.w;
    far_point /= far_point.w;
    const glm::vec3 dir = glm::vec3(far_point) - glm::vec3(near_point);
    // A NaN compares false with <=, so a broken matrix has to be caught by the separate isfinite
    // test.
    if (glm::dot(dir, dir) <= 0.0F || !std::isfinite(dir.x)) {
        return std::nullopt;
    }
    // The ray starts on the near plane, not at the camera, so hit distances are measured from
    // there.
    return Ray3d{glm::vec3(near_point), glm::normalize(dir)};
}

// Tests each triangle in world space and keeps the nearest hit. Distances are world units only if
// the ray direction has unit length, as viewport_to_world returns it.
std::optional<RayMeshHit> ray_mesh_intersection(const Ray3d& ray, const Mesh& mesh, const glm::mat4& model) {
    std::optional<RayMeshHit> best;
    // The inverse transpose keeps normals perpendicular to the surface under uneven scaling: with
    // scale (2, 1, 1), normal (1, 1, 0) becomes (0.5, 1, 0) before normalizing.
    const glm::mat3 normal_matrix = glm::inverseTranspose(glm::mat3(model));
    // Integer division drops an incomplete last triangle: 7 indices give 2 triangles.
    const std::size_t n = mesh.indices.size() / 3;
    for (std::size_t t = 0; t < n; ++t) {
        const std::uint32_t i0 = mesh.indices[t * 3];
        const std::uint32_t i1 = mesh.indices[t * 3 + 1];
        const std::uint32_t i2 = mesh.indices[t * 3 + 2];
        // A triangle with an index past the positions is skipped, which keeps the reads below in
        // bounds.
        if (i0 >= mesh.positions.size() || i1 >= mesh.positions.size() || i2 >= mesh.positions.size()) {
            continue;
        }
        const glm::vec3 a = glm::vec3(model * glm::vec4(mesh.positions[i0], 1.0F));
        const glm::vec3 b = glm::vec3(model * glm::vec4(mesh.positions[i1], 1.0F));
        const glm::vec3 c = glm::vec3(model * glm::vec4(mesh.positions[i2], 1.0F));
        // Moeller-Trumbore, both faces.
        const glm::vec3 e1 = b - a;
        const glm::vec3 e2 = c - a;
        const glm::vec3 p = glm::cross(ray.direction, e2);
        const float det = glm::dot(e1, p);
        // Near zero, the ray is parallel to the triangle or the triangle has no area, and the
        // division below would blow up. Taking the absolute value lets back faces through.
        if (std::abs(det) < 1e-12F) {
            continue;
        }
        const float inv = 1.0F / det;
        const glm::vec3 s = ray.origin - a;
        // u and v are the weights of corners b and c, and 1 - u - v is that of a; the hit is
        // inside when none of them is negative.
        const float u = glm::dot(s, p) * inv;
        if (u < 0.0F || u > 1.0F) {
            continue;
        }
        const glm::vec3 q = glm::cross(s, e1);
        const float v = glm::dot(ray.direction, q) * inv;
        if (v < 0.0F || u + v > 1.0F) {
            continue;
        }
        const float dist = glm::dot(e2, q) * inv;
        // Drops hits behind the origin. At equal distance the earlier triangle stays.
        if (dist < 0.0F || (best && dist >= best->distance)) {
            continue;
        }
        glm::vec3 normal;
        // Vertex normals are used only when there is one per position, so i0 to i2 are valid for
        // both arrays. Otherwise the face normal comes from the winding order, already in world
        // space.
        if (mesh.normals.size() == mesh.positions.size()) {
            normal = (1.0F - u - v) * mesh.normals[i0] + u * mesh.normals[i1] + v * mesh.normals[i2];
            normal = normal_matrix * normal;
        } else {
            normal = glm::cross(e1, e2);
        }
        // A zero normal is passed on as it is, to avoid dividing by zero.
        const float len = glm::length(normal);
        best = RayMeshHit{dist, ray.origin + ray.direction * dist, len > 0.0F ? normal / len : normal,
                          static_cast<std::uint32_t>(t)};
    }
    return best;
}

namespace {

struct Hover {
    Entity entity;
    HitData hit;
    Location location;
};

// What a button went down on and when; on_release needs both to decide on a click and its
// duration.
struct PressRecord {
    Entity entity;
    Duration at;
};

// Holds at most one open press per button, keyed by the integer value of PointerButton, and
// survives between frames as the system's local state.
struct PickingState {
    std::unordered_map<int, PressRecord> presses;
};

// Tries each active camera of each window that has a cursor against the meshes, and returns the
// single nearest hit over all of them, or nothing.
std::optional<Hover> pick(World& world) {
    auto* meshes = world.get_resource<Assets<Mesh>>();
    if (meshes == nullptr) {
        return std::nullopt;
    }
    std::optional<Hover> best;
    for (auto [window_entity, window] : world.query<Window>()) {
        if (!window.physical_cursor_position) {
            continue;
        }
        const glm::vec2 cursor(*window.physical_cursor_position);
        const glm::vec2 size(static_cast<float>(window.physical_width()),
                             static_cast<float>(window.physical_height()));
        const bool is_primary = world.has<PrimaryWindow>(window_entity);
        for (auto [camera_entity, camera, global, projection] :
             world.query<Camera, GlobalTransform, PerspectiveProjection>()) {
            // A camera whose target is not a window is matched with the primary window.
            const bool targets = camera.target.kind == RenderTarget::Kind::Window
                                     ? camera.target.window == window_entity
                                     : is_primary;
            if (!camera.is_active || !targets) {
                continue;
            }
            const auto ray = viewport_to_world(global, projection, size, cursor);
            if (!ray) {
                continue;
            }
            for (auto [entity, mesh3d, mesh_global] : world.query<Mesh3d, GlobalTransform>()) {
                // Pickable is optional: a mesh without it takes part, and only a disabled one is
                // left out.
                if (const auto* pickable = world.get<Pickable>(entity);
                    pickable != nullptr && !pickable->enabled) {
                    continue;
                }
                const Mesh* mesh = meshes->get(mesh3d.handle);
                if (mesh == nullptr) {
                    continue;
                }
                const auto hit = ray_mesh_intersection(*ray, *mesh, mesh_global.matrix);
                // Strictly less, so on a tie the first mesh found wins.
                if (hit && (!best || hit->distance < best->hit.depth)) {
                    best = Hover{entity, HitData{camera_entity, hit->distance, hit->point, hit->normal},
                                 Location{window_entity, *window.cursor_position()}};
                }
            }
        }
    }
    return best;
}

// Runs one pick per frame with a button change and feeds it to all three buttons. Each pointer
// event is both sent to event readers and triggered on the hit entity.
void pointer_events(World& world) {
    auto& buttons = world.resource<ButtonInput<MouseButton>>();
    static constexpr std::pair<MouseButton, PointerButton> mapping[] = {
        {MouseButton::Left, PointerButton::Primary},
        {MouseButton::Right, PointerButton::Secondary},
        {MouseButton::Middle, PointerButton::Middle},
    };
    bool any = false;
    for (const auto& [mouse, pointer] : mapping) {
        any = any || buttons.just_pressed(mouse) || buttons.just_released(mouse);
    }
    // Picking walks through every triangle of the candidate meshes, so frames without a button
    // change stop here.
    if (!any) {
        return;
    }
    const auto hover = pick(world);
    // Without a Time resource each press and release is stamped zero, so clicks report a duration
    // of zero.
    const Duration now =
        world.get_resource<Time>() != nullptr ? world.resource<Time>().elapsed() : Duration(0);
    auto& state = world.local<PickingState>();
    for (const auto& [mouse, pointer] : mapping) {
        const int key = static_cast<int>(pointer);
        const PointerButton button = pointer;
        // Release goes out before Click, and Click only if this button went down on the same
        // entity. Pressing on A and releasing on B gives B a Release and no Click.
        auto on_release = [&] {
            auto press = state.presses.find(key);
            if (hover) {
                const Pointer<Release> release{hover->entity, PointerId::Mouse, hover->location,
                                               Release{button, hover->hit}};
                world.send_event(release);
                world.trigger_targets(release, hover->entity);
                if (press != state.presses.end() && press->second.entity == hover->entity) {
                    const Pointer<Click> click{hover->entity, PointerId::Mouse, hover->location,
                                               Click{button, hover->hit, now - press->second.at}};
                    world.send_event(click);
                    world.trigger_targets(click, hover->entity);
                }
            }
            // Erased even when the release hits nothing, so this press cannot complete a click
            // later.
            state.presses.erase(key);
        };
        auto on_press = [&] {
            // A press on empty space also forgets any older record, which a later release could
            // otherwise match.
            if (!hover) {
                state.presses.erase(key);
                return;
            }
            state.presses[key] = PressRecord{hover->entity, now};
            const Pointer<Press> press{hover->entity, PointerId::Mouse, hover->location,
                                       Press{button, hover->hit}};
            world.send_event(press);
            world.trigger_targets(press, hover->entity);
        };
        const bool down = buttons.just_pressed(mouse);
        const bool up = buttons.just_released(mouse);
        // Both flags can be set in one frame, and the held state tells the order. If the button is
        // now up, it was pressed then released; if it is still down, an earlier press ended and a
        // new one began, so release is handled first.
        if (down && up && !buttons.pressed(mouse)) {
            // Pressed and released within one frame.
            on_press();
            on_release();
        } else {
            if (up) {
                on_release();
            }
            if (down) {
                on_press();
            }
        }
    }
}

}  // namespace

void MeshPickingPlugin::build(App& app) const {
    app.add_event<Pointer<Press>>();
    app.add_event<Pointer<Release>>();
    app.add_event<Pointer<Click>>();
    // pointer_events reads this resource unconditionally, so it is set up here as well for apps
    // without InputPlugin.
    app.init_resource<ButtonInput<MouseButton>>();
    app.add_systems(Stage::PreUpdate, system(pointer_events, "mesh_picking"));
}

}  // namespace engine
