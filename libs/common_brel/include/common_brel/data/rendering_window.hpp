// RenderingWindow: one desktop (a real monitor or a virtual desktop) as both programs handle it,
// with the user's per-desktop choices.
#pragma once

#include <cstdint>
#include <string>

#include "common_brel/data/fps.hpp"
#include "common_brel/data/resolution.hpp"

namespace common_brel {

/// The user's choices for one desktop. The defaults are those of a newly found display.
struct RenderingWindowProperties {
    bool enabled = true;      ///< shown as a screen in the 3D view
    bool is_virtual = false;  ///< a virtual display the control app created
    Resolution capture_resolution = Resolution::R1080p;
    Fps capture_fps = Fps::F60;

    friend bool operator==(const RenderingWindowProperties&, const RenderingWindowProperties&) = default;
};

/// One display. `id` identifies a desktop everywhere (capture, activation, selection).
struct RenderingWindow {
    std::uint32_t id = 0;
    std::string name;                 ///< "Display " and the id
    std::string monitor_handle_name;  ///< the windowing system's monitor name
    std::string friendly_name;        ///< human-readable name, or "Unknown Display " and the id
    std::int32_t x = 0;               ///< top-left corner, physical pixels
    std::int32_t y = 0;
    std::uint32_t width = 0;  ///< physical pixels
    std::uint32_t height = 0;
    float rotation = 0.0F;      ///< degrees
    double scale_factor = 1.0;  ///< physical pixels per logical point
    float frequency = 0.0F;     ///< refresh rate in hertz, 0 when unknown
    bool is_primary = false;
    RenderingWindowProperties properties;

    /// All fields in order; floats compare numerically (NaN never equal, 0.0 == -0.0).
    friend bool operator==(const RenderingWindow&, const RenderingWindow&) = default;
};

/// Debug form: "RenderingWindowProperties { enabled: true, ... }".
[[nodiscard]] std::string to_debug_string(const RenderingWindowProperties& p);
/// Debug form: "RenderingWindow { id: 1, name: \"Display 1\", ... }".
[[nodiscard]] std::string to_debug_string(const RenderingWindow& w);

}  // namespace common_brel
