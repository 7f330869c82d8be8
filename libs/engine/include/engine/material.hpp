// The standard material: base colour, optional base colour texture, lit or unlit.
#pragma once

#include <optional>

#include "engine/assets.hpp"
#include "engine/color.hpp"
#include "engine/image.hpp"

namespace engine {

/// Surface of a mesh. This renderer draws every material unlit: base colour times texture.
struct StandardMaterial {
    Color base_color = Color::white();
    std::optional<Handle<Image>> base_color_texture{};
    bool unlit = false;
};

/// Component: the material of the entity's Mesh3d.
struct MeshMaterial3d {
    Handle<StandardMaterial> handle{};
};

}  // namespace engine
