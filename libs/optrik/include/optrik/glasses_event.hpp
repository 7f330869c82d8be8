// What a glasses driver's read_event gives, and the display modes the glasses can be switched to.
// Axes of the IMU sample are the driver's own after its sign and order rules; time is the glasses' clock.
#pragma once

#include <array>
#include <cstdint>
#include <variant>

namespace optrik {

/// One motion sample.
struct ImuSample {
    std::array<float, 3> accelerometer{};  ///< m/s^2
    std::array<float, 3> gyroscope{};      ///< rad/s
    std::uint64_t timestamp = 0;           ///< microseconds of the glasses' own clock
    [[nodiscard]] bool operator==(const ImuSample&) const = default;
};

/// A button on the glasses was pressed; `code` is the family's button number.
struct GlassesButton {
    std::uint8_t code = 0;
    [[nodiscard]] bool operator==(const GlassesButton&) const = default;
};

struct ProximityNear {
    [[nodiscard]] bool operator==(const ProximityNear&) const = default;
};
struct ProximityAway {
    [[nodiscard]] bool operator==(const ProximityAway&) const = default;
};

/// The ambient-light sensor's value.
struct AmbientLightLevel {
    std::uint16_t value = 0;
    [[nodiscard]] bool operator==(const AmbientLightLevel&) const = default;
};

struct SyncPulse {
    [[nodiscard]] bool operator==(const SyncPulse&) const = default;
};

/// One value per read_event call.
using GlassesEvent =
    std::variant<ImuSample, GlassesButton, ProximityNear, ProximityAway, AmbientLightLevel, SyncPulse>;

/// The five display modes; each family maps them to codes of its own.
enum class GlassesDisplayMode : std::uint8_t { Mode0, Mode1, Mode2, Mode3, Mode4 };

}  // namespace optrik
