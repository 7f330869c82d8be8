// One detected pair of glasses as the control app lists it, and the classification of USB devices
// into glasses models.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "optrik/models/ar_device_type.hpp"

namespace quor_veldra {

/// Glasses models; Virtual stands for "no glasses" in the home page's try-without-glasses record.
using optrik::ArDeviceType;
/// XREAL by product id alone, the two Nreal Light devices by both ids.
using optrik::is_supported_glasses;

/// "Xreal", "Rokid", ...
[[nodiscard]] inline std::string_view to_debug_string(ArDeviceType t) noexcept {
    return optrik::debug_text(t);
}

/// One USB device as the device lister describes it.
struct UsbDeviceInfo {
    std::string id;  ///< "bus-port.path", the same in listings and in connect and disconnect events
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::optional<std::string> product_name;
};

/// One supported USB device of a pair of glasses.
struct ArDevice {
    std::string id;
    std::string name;  ///< model, " (#", product id in decimal, ")": "Xreal (#1060)"
    ArDeviceType model = ArDeviceType::Xreal;
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;

    [[nodiscard]] static ArDevice from(const UsbDeviceInfo& device, ArDeviceType model);
    friend bool operator==(const ArDevice&, const ArDevice&) = default;
};

/// "ArDevice { id: \"1-2\", name: \"Xreal (#1060)\", model: Xreal, vendor_id: 13080, product_id: 1060 }".
[[nodiscard]] std::string to_debug_string(const ArDevice& d);

}  // namespace quor_veldra
