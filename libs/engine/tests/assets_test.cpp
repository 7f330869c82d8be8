// Assets: handles, versions that change with each mutable access, dropping what nothing holds.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/engine.hpp"

namespace engine {
namespace {

// Checks the two ways an asset leaves its store: taken out through a handle, or dropped once no
// handle refers to it. An id names an asset without keeping it alive.
TEST(Assets, HandlesGetAndChangeVersions) {
    Assets<Image> images;
    const Handle<Image> h = images.add(Image::filled(2, 1, {1, 2, 3, 4}));
    ASSERT_NE(images.get(h), nullptr);
    EXPECT_EQ(images.get(h)->data, (std::vector<std::uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    const auto v0 = images.version(h.id());
    images.get_mut(h)->data[0] = 9;
    EXPECT_GT(images.version(h.id()), v0);
    const Handle<Image> copy = h;
    EXPECT_EQ(copy, h);
    // The removed image comes back with the byte written above, while h itself still exists and
    // now finds nothing.
    EXPECT_EQ(images.remove(h)->data[0], 9);
    EXPECT_EQ(images.get(h), nullptr);
    EXPECT_EQ(images.get_mut(h), nullptr);
    EXPECT_FALSE(images.remove(h).has_value());
}

TEST(Assets, UnreferencedAssetsAreDropped) {
    Assets<Mesh> meshes;
    std::optional<Handle<Mesh>> h = meshes.add(Mesh::plane({1.0F, 1.0F}));
    const AssetId id = h->id();
    meshes.drop_unused();
    EXPECT_TRUE(meshes.contains_id(id));
    // This was the only handle, so the next drop_unused may discard the mesh.
    h.reset();
    meshes.drop_unused();
    EXPECT_FALSE(meshes.contains_id(id));
}

}  // namespace
}  // namespace engine
