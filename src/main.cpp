// The control app's entry: names the store's folder, starts the logger, describes the main window
// and hands the main thread to the UI runtime with `App` as the root.
#include <filesystem>

#include "app.hpp"
#include "services/tavrik_service.hpp"
#include "utils/logger.hpp"
#include "utils/path_resolver.hpp"
#include "webui/app.hpp"

int main(int argc, char** argv) {
    webui::AppConfig config;
    config.store_folder = "quor_veldra";
    quor_veldra::init_logger();
    // Before the window: a second start must leave the running one and its socket alone.
    if (!quor_veldra::claim_single_instance()) return 1;
    config.window.title = "QuorVeldra";
    config.window.width = 800;
    config.window.height = 600;
    config.window.min_width = 800;
    config.window.min_height = 600;
    config.window.resizable = true;
    config.window.decorations = true;
    // Links to packed assets ("assets/<name>-<hash>.css") resolve against the bundle's Resources.
    config.resources_dir = std::filesystem::path(quor_veldra::asset_release_path("/assets")).parent_path();
    return webui::run_app(argc, argv, std::move(config), quor_veldra::App);
}
