/*
 * Builds an asset's path from the executable's own path, which Linux gives as the target of a
 * symlink under /proc.
 */
#include "utils/path_resolver.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace quor_veldra {

std::string asset_release_path(const std::filesystem::path& executable, std::string_view asset) {
    std::string folder = (executable.parent_path().parent_path() / "Resources").string();
    // Two parents up from /a/MacOS/app is /a, so the folder is /a/Resources; the slash is added
    // only when neither side brings one.
    if (folder.ends_with('/') || asset.starts_with('/')) return folder + std::string(asset);
    return folder + "/" + std::string(asset);
}

std::string asset_release_path(std::string_view asset) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        std::fputs("Failed to get current executable path\n", stderr);
        std::abort();
    }
    return asset_release_path(exe, asset);
}

}  // namespace quor_veldra
