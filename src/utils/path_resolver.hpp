// Where the files packed into the application bundle lie: Contents/Resources next to the folder of
// the running executable (Contents/MacOS), then the asset's packed path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quor_veldra {

/// The path of a packed asset (one of the constants of "assets.hpp", such as "/assets/x-<hash>.png")
/// inside the running bundle. Stops the program with "Failed to get current executable path" when
/// the executable cannot be found.
[[nodiscard]] std::string asset_release_path(std::string_view asset);

/// The same rule for a given executable path.
[[nodiscard]] std::string asset_release_path(const std::filesystem::path& executable, std::string_view asset);

}  // namespace quor_veldra
