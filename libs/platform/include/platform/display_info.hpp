// Display information: the list of displays as the windowing system knows them, and the point query.
// Displays are the X server's RandR monitors; identifiers are the monitors' name atoms.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform {

/// One display.
struct DisplayInfo {
    /// Stable for the server's life and the same in every process.
    std::uint32_t id = 0;
    /// The monitor name (what Qt calls QScreen::name()).
    std::string monitor_name;
    /// The human-readable name: the EDID monitor name, else the monitor name (a virtual desktop's
    /// typed name, an output's name); none only when the display has neither.
    std::optional<std::string> localized_name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;   ///< physical pixels
    std::uint32_t height = 0;  ///< physical pixels
    double rotation_degrees = 0.0;
    /// Refresh rate of the current mode in hertz; 0 when there is none.
    double refresh_rate = 0.0;
    double scale_factor = 1.0;
    bool is_primary = false;

    friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

/// The error of a display query: a short text of what failed.
struct DisplayError {
    std::string message;
};

/// Answers questions about the displays. Implementations are safe to call from any thread.
class DisplayInformation {
  public:
    virtual ~DisplayInformation() = default;

    /// Every display, primary first is not promised: in the server's order.
    virtual Result<std::vector<DisplayInfo>, DisplayError> displays() = 0;

    /// The displays whose rectangle contains the point (global coordinates), at most `max_answers`.
    virtual Result<std::vector<DisplayInfo>, DisplayError> displays_containing(double x, double y,
                                                                               std::size_t max_answers);
};

/// Displays held in memory, for tests.
class FakeDisplayInformation final : public DisplayInformation {
  public:
    std::vector<DisplayInfo> list;
    /// When set, every query fails with this message.
    std::optional<std::string> failure;

    Result<std::vector<DisplayInfo>, DisplayError> displays() override;
};

}  // namespace quor::platform
