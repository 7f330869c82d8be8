// Image and mesh constructors.
#include <algorithm>

#include "engine/image.hpp"
#include "engine/mesh.hpp"

namespace engine {

// Builds pixel buffers and four-cornered meshes in main memory. Buffers are sized by byte_size(),
// so the dimensions and format have to be set first; filled() then repeats the four bytes as
// given, without reordering them for the format, while resize() discards the old pixels and leaves
// zeros. Both mesh constructors pass their corners to quad() in the order of its uvs.
Image Image::filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> pixel,
                    TextureFormat format) {
    Image image;
    image.width = width;
    image.height = height;
    image.format = format;
    image.data.resize(image.byte_size());
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
        std::copy(pixel.begin(), pixel.end(), image.data.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return image;
}

void Image::resize(std::uint32_t new_width, std::uint32_t new_height) {
    width = new_width;
    height = new_height;
    data.assign(byte_size(), 0);
}

namespace {
Mesh quad(const glm::vec3 (&corners)[4], glm::vec3 normal) {
    Mesh m;
    m.positions.assign(std::begin(corners), std::end(corners));
    m.normals.assign(4, normal);
    m.uvs = {{0.0F, 0.0F}, {1.0F, 0.0F}, {1.0F, 1.0F}, {0.0F, 1.0F}};
    // Each triple winds counter-clockwise seen from the side the normal points to: for plane(),
    // corners 0, 3, 2 give a cross product along +Y.
    m.indices = {0, 3, 2, 0, 2, 1};
    return m;
}
}  // namespace

Mesh Mesh::plane(glm::vec2 half_size) {
    const float x = half_size.x;
    const float z = half_size.y;
    // First corner carries uv (0,0): the image's first pixel at -X, -Z.
    const glm::vec3 corners[4] = {{-x, 0.0F, -z}, {x, 0.0F, -z}, {x, 0.0F, z}, {-x, 0.0F, z}};
    return quad(corners, glm::vec3(0.0F, 1.0F, 0.0F));
}

Mesh Mesh::rectangle(glm::vec2 half_size) {
    const float x = half_size.x;
    const float y = half_size.y;
    // Starts at the top left, so uv (0,0) and the image's first row lie on the upper edge.
    const glm::vec3 corners[4] = {{-x, y, 0.0F}, {x, y, 0.0F}, {x, -y, 0.0F}, {-x, -y, 0.0F}};
    Mesh m = quad(corners, glm::vec3(0.0F, 0.0F, 1.0F));
    m.indices = {0, 2, 1, 0, 3, 2};
    return m;
}

}  // namespace engine
