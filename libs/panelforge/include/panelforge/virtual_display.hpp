// The front end of the virtual-display manager: sends requests to the manager thread, which the
// first front end of the process starts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common_brel/channel.hpp"
#include "panelforge/virtual_display_config.hpp"
#include "panelforge/virtual_display_manager.hpp"
#include "platform/result.hpp"
#include "platform/virtual_displays.hpp"

namespace panelforge {

/// A request that could not be served: "Failed to send event" or "Failed to receive response".
struct VirtualDisplayError {
    std::string message;
    friend bool operator==(const VirtualDisplayError&, const VirtualDisplayError&) = default;
};

/// "Custom { kind: Other, error: \"Failed to send event\" }".
[[nodiscard]] std::string to_debug_string(const VirtualDisplayError& e);

/// Copies share the request channel.
class VirtualDisplay {
  public:
    using BackendFactory = std::function<std::unique_ptr<quor::platform::VirtualDisplays>()>;

    /// Prints "Creating Virtual Display Manager..."; the first front end of the process starts the
    /// manager thread (on the X11 back end); later ones are not served.
    [[nodiscard]] static VirtualDisplay create();
    /// Same with the back end made by `make_backend` on the manager thread.
    [[nodiscard]] static VirtualDisplay create(BackendFactory make_backend);

    /// Waits until the manager has created the display (its identifier) or refused it (none).
    [[nodiscard]] quor::Result<std::optional<std::uint32_t>, VirtualDisplayError> create_display(
        const VirtualDisplayConfig& config) const;
    /// Asks for the removal and returns at once.
    [[nodiscard]] quor::Result<void, VirtualDisplayError> remove_display(std::uint32_t id) const;

    /// For the end of the process: has the manager remove every display it made and stop serving
    /// (later requests fail with "Failed to send event"), waiting at most `limit`. True once done,
    /// or when no manager runs.
    static bool end_manager(std::chrono::milliseconds limit);

  private:
    explicit VirtualDisplay(common_brel::Sender<VirtualDisplayEvent> requests)
        : requests_(std::move(requests)) {}
    /// Closed when no manager reads it: sends then fail.
    common_brel::Sender<VirtualDisplayEvent> requests_;
};

}  // namespace panelforge
