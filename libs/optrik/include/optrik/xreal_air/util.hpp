// The XREAL Air family's products and the lookup that opens one of their HID interfaces in the
// shared device list (which the XREAL One driver searches as well).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "optrik/hid.hpp"

namespace optrik::xreal_air {

inline constexpr std::uint16_t vendor_id = 0x3318;

/// One supported product: its model index, name and HID interface numbers.
struct AirProduct {
    std::uint16_t product_id;
    std::uint8_t model;
    std::string_view name;
    int imu_interface;
    int mcu_interface;
};

inline constexpr std::array<AirProduct, 4> air_products{{
    {0x0424, 0, "XREAL Air", 3, 4},
    {0x0428, 1, "XREAL Air 2", 3, 4},
    {0x0432, 2, "XREAL Air 2 Pro", 3, 4},
    {0x0426, 3, "XREAL Air 2 Ultra", 2, 8},
}};

/// Opens the IMU (`which` 0) or MCU (`which` 1) interface of the first supported product in `hid`'s
/// list; gives the device and the model index.
[[nodiscard]] quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(
    const HidInstance& hid, int which);
/// The same on the process-wide list.
[[nodiscard]] quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(
    int which);

}  // namespace optrik::xreal_air
