// Which kind of glasses a USB device belongs to, from its product and vendor ids.
// XREAL products are recognised by product id alone; the two Nreal Light devices need both ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace optrik {

/// The glasses makers the system knows; only Xreal and Nreal come out of `is_supported_glasses`.
enum class ArDeviceType : std::uint8_t { Xreal, Rokid, Nreal, Grawoow, MadGaze, Virtual };

/// The variant's name ("Xreal", "Rokid", ...).
[[nodiscard]] std::string_view debug_text(ArDeviceType type) noexcept;

/// The kind of glasses for a USB device, or none when it is not supported.
[[nodiscard]] std::optional<ArDeviceType> is_supported_glasses(std::uint16_t product_id,
                                                               std::uint16_t vendor_id) noexcept;

}  // namespace optrik
