// Where the packed assets lie in the application bundle.
#include "utils/path_resolver.hpp"

#include <gtest/gtest.h>

namespace quor_veldra {
namespace {

TEST(PathResolverTest, PackedAssetsLieInTheBundlesResources) {
    // The asset goes into Resources, the sibling of the folder holding the executable, and a
    // leading slash on the asset changes nothing.
    std::filesystem::path exe = "/opt/QuorVeldra.app/Contents/MacOS/quor_veldra";
    EXPECT_EQ(asset_release_path(exe, "/assets/quor_tavrik-0123456789abcdef"),
              "/opt/QuorVeldra.app/Contents/Resources/assets/quor_tavrik-0123456789abcdef");
    EXPECT_EQ(asset_release_path(exe, "assets/tray_icon-0123456789abcdef.png"),
              "/opt/QuorVeldra.app/Contents/Resources/assets/tray_icon-0123456789abcdef.png");
    // No executable is given, so only the end of the path can be known here.
    EXPECT_TRUE(asset_release_path("/assets/x").ends_with("/Resources/assets/x"));
}

}  // namespace
}  // namespace quor_veldra
