// Cameras: which window they draw into, their perspective projection, and the clear colour.
#pragma once

#include <cstdint>
#include <glm/mat4x4.hpp>
#include <optional>

#include "engine/color.hpp"
#include "engine/entity.hpp"

namespace engine {

/// Where a camera draws.
struct RenderTarget {
    enum class Kind { PrimaryWindow, Window };
    Kind kind = Kind::PrimaryWindow;
    Entity window{};

    static RenderTarget primary_window() { return RenderTarget{}; }
    static RenderTarget window_entity(Entity e) { return RenderTarget{Kind::Window, e}; }
};

/// Component: an active camera. Cameras of one window draw in ascending `order`.
struct Camera {
    RenderTarget target{};
    int order = 0;
    bool is_active = true;
    /// Overrides the ClearColor resource for this camera.
    std::optional<Color> clear_color{};
};

/// Component: marks a 3D camera.
struct Camera3d {};

/// Component: marks the camera of the default user-interface layer (kept for programs that name
/// it; this engine draws no user-interface layer).
struct IsDefaultUiCamera {};

/// Perspective projection; the render plugin keeps `aspect_ratio` equal to the target's
/// width / height.
struct PerspectiveProjection {
    float fov = 0.7853982F;  ///< vertical field of view, radians
    float aspect_ratio = 1.0F;
    float near = 0.1F;
    float far = 1000.0F;

    /// Right-handed, OpenGL clip space (depth -1..1).
    [[nodiscard]] glm::mat4 matrix() const;
};

/// Component: the camera's projection.
using Projection = PerspectiveProjection;

/// Resource: colour that cameras without their own clear colour fill their target with.
struct ClearColor {
    Color color = Color::srgb_u8(43, 44, 47);
};

}  // namespace engine
