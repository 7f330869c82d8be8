// The manager of virtual displays: owns every display it created and serves creation and removal
// requests one at a time. It runs on one thread (see virtual_display.hpp); here it can also be
// driven directly.
#pragma once

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "panelforge/virtual_display_config.hpp"
#include "platform/virtual_displays.hpp"

namespace panelforge {

/// A point of the colour space (x, y).
struct Chromaticity {
    double x = 0;
    double y = 0;
    friend bool operator==(const Chromaticity&, const Chromaticity&) = default;
};

/// Everything a display is described with when it is created, kept with it.
struct DisplayDescriptor {
    std::string name;
    std::uint32_t max_pixels_wide = 0;
    std::uint32_t max_pixels_high = 0;
    double width_millimetres = 0;
    double height_millimetres = 0;
    std::uint32_t serial_num = 0;
    std::uint32_t product_id = 0;
    std::uint32_t vendor_id = 0;
    Chromaticity white_point{0.3125, 0.3291};
    Chromaticity blue_primary{0.1494, 0.0557};
    Chromaticity green_primary{0.2559, 0.6983};
    Chromaticity red_primary{0.6797, 0.3203};
    bool hi_dpi = false;
    std::uint32_t mode_width = 0;  ///< halved (rounded down) with HiDPI
    std::uint32_t mode_height = 0;
    double refresh_rate = 0;

    friend bool operator==(const DisplayDescriptor&, const DisplayDescriptor&) = default;
};

/// The description of the display `number` (1 for the first ever created) made from `config`.
[[nodiscard]] DisplayDescriptor describe_display(const VirtualDisplayConfig& config, std::uint32_t number);

/// A request to the manager.
struct VirtualDisplayEvent {
    struct CreateDisplay {
        VirtualDisplayConfig config;
        std::shared_ptr<std::promise<std::optional<std::uint32_t>>> reply;
    };
    struct RemoveDisplay {
        std::uint32_t id = 0;
    };
    /// The process ends: every display goes (X11 keeps them after their maker otherwise), then the
    /// manager stops serving; `done` is set once they are gone.
    struct End {
        std::shared_ptr<std::promise<void>> done;
    };
    std::variant<CreateDisplay, RemoveDisplay, End> value;
};

/// "CreateDisplay(VirtualDisplayConfig { ... }, Sender)", "RemoveDisplay(7)" or "End".
[[nodiscard]] std::string to_debug_string(const VirtualDisplayEvent& e);

/// Owns the displays; not thread-safe (one thread drives it).
class VirtualDisplayManager {
  public:
    struct Entry {
        DisplayDescriptor descriptor;
        bool alive = true;  ///< false once removed; the entry stays and still counts
    };

    explicit VirtualDisplayManager(std::unique_ptr<quor::platform::VirtualDisplays> backend);

    /// Creates a display; its identifier, or none when the system refused it ("Display is null").
    std::optional<std::uint32_t> create(const VirtualDisplayConfig& config);
    /// Removes a display created here; unknown and removed ones: nothing.
    void remove(std::uint32_t id);
    /// Removes every display by letting go of the back end; later creations give none.
    void end();
    /// Serves one request (printing "Received event: " and its debug form first); false after `End`.
    bool handle(VirtualDisplayEvent event);

    [[nodiscard]] const std::map<std::uint32_t, Entry>& entries() const { return entries_; }

  private:
    std::unique_ptr<quor::platform::VirtualDisplays> backend_;
    std::map<std::uint32_t, Entry> entries_;
};

}  // namespace panelforge
