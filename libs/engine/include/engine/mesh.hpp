// Triangle meshes (positions, normals, texture coordinates, indices) and the Mesh3d component
// that draws one.
#pragma once

#include <cstdint>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <vector>

#include "engine/assets.hpp"

namespace engine {

/// An indexed triangle list; texture coordinates have (0, 0) at the image's first pixel.
struct Mesh {
    std::vector<glm::vec3> positions{};
    std::vector<glm::vec3> normals{};
    std::vector<glm::vec2> uvs{};
    std::vector<std::uint32_t> indices{};

    /// A flat rectangle in the local X-Z plane, normal +Y, spanning ±half_size.x along X and
    /// ±half_size.y along Z. The image's first row lies along -Z and its first column along -X,
    /// so turned +90° about X it stands upright and unmirrored, facing +Z.
    static Mesh plane(glm::vec2 half_size);
    /// A flat rectangle in the local X-Y plane, normal +Z, first image row along +Y.
    static Mesh rectangle(glm::vec2 half_size);
    [[nodiscard]] std::size_t triangle_count() const { return indices.size() / 3; }
};

/// Component: draw this mesh (with the entity's material and global transform).
struct Mesh3d {
    Handle<Mesh> handle{};
};

}  // namespace engine
