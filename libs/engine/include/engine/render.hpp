// The OpenGL 3.3 renderer: every camera draws the meshes with their materials into its window,
// then the gizmo lines; images are copied into their textures when changed.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/image.hpp"

namespace engine {

class App;

/// Component of a window entity: when `requested`, the next rendered frame of that window is read
/// back into `image` (Rgba8, rows top first) and `requested` turns false.
struct FrameReadback {
    bool requested = true;
    std::optional<Image> image{};
};

/// Statistics of the last rendered frame.
struct RenderStats {
    std::uint64_t frames = 0;
    /// Texture uploads of the last frame and the CPU time they took.
    std::uint32_t texture_uploads = 0;
    double upload_ms = 0.0;
    /// CPU time of the last render stage, uploads included.
    double render_ms = 0.0;
    /// Texture (re)allocations since start; stays put while only pixels change.
    std::uint64_t texture_allocations = 0;
    /// Pictures drawn and swapped into a window since start, one per window and frame drawn.
    std::uint64_t presented = 0;
};

/// Inserts Assets<Image>, Assets<Mesh>, Assets<StandardMaterial>, ClearColor and RenderStats,
/// keeps camera aspect ratios in step with their windows and draws in the render stage.
struct RenderPlugin {
    void build(App& app) const;
};

}  // namespace engine
