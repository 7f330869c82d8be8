// The app shell: the main window with its web view and bridge, the Chromium flags this process
// needs, and the asset addresses the pages link.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/global_shortcut.hpp"
#include "webui/element.hpp"

class QWidget;

namespace webui {

class Runtime;

/// Environment variable naming the DevTools port (remote debugging on 127.0.0.1 only).
inline constexpr const char* devtools_port_variable = "QUOR_VELDRA_DEVTOOLS_PORT";

/// Chromium's flags for this process: "--no-sandbox" only when running as root, software
/// rendering without a GPU, and remote debugging on 127.0.0.1 when a port is given.
[[nodiscard]] std::vector<std::string> chromium_flags(bool running_as_root, bool has_gpu,
                                                      std::optional<int> devtools_port);
/// The DevTools port from the environment, if set to a valid port.
[[nodiscard]] std::optional<int> devtools_port_from_environment();

/// Sets Chromium's flags and Qt's attributes; call before the QApplication is made.
void prepare_web_engine();

/// The main window.
struct WindowConfig {
    std::string title = "QuorVeldra";
    int width = 800;  ///< inner size in physical pixels
    int height = 600;
    int min_width = 800;
    int min_height = 600;
    bool resizable = true;
    bool decorations = true;
};

/// What the shell needs besides the root component.
struct AppConfig {
    WindowConfig window{};
    /// Folder that relative asset addresses ("assets/styling/main.css") resolve against.
    std::filesystem::path resources_dir{};
    /// Folder of the key-value store inside the user's data directory.
    std::string store_folder = "quor_veldra";
    /// Global shortcuts (none: the platform's X11 ones).
    std::shared_ptr<quor::platform::GlobalShortcuts> shortcuts{};
    std::string initial_route = "/";
};

/// The address of a bundled asset for links ("assets/styling/main.css" stays relative).
[[nodiscard]] std::string asset(std::string_view path);

namespace detail {
class WebWindowImpl;
}

/// The main window: a web view showing the runtime's document, kept in step through a bridge.
class WebWindow {
  public:
    /// Builds the window for `runtime` (which must outlive it); a QApplication must exist.
    WebWindow(Runtime& runtime, const AppConfig& config);
    ~WebWindow();
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    void show();
    [[nodiscard]] QWidget* widget() const;
    /// Number of documents the page has applied (rises after each update is morphed in).
    [[nodiscard]] std::uint64_t applied_updates() const;
    /// Runs `script` in the page; `done` gets its result as text (for tests and benchmarks).
    void run_script(const std::string& script, std::function<void(std::string)> done = {});

  private:
    std::unique_ptr<detail::WebWindowImpl> impl_;
};

/// The app's main window while `run_app` runs (for the tray to move it), else null.
[[nodiscard]] QWidget* main_window();

/// Runs the app: prepares Chromium, makes the QApplication (if none exists), the store in the
/// user's data folder, the runtime with `root` and the window, and runs the event loop.
int run_app(int argc, char** argv, AppConfig config, Element (*root)());

}  // namespace webui
