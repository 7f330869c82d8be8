// Finding and opening an XREAL Air interface in the shared HID list.
#include "optrik/xreal_air/util.hpp"

namespace optrik::xreal_air {

// Walks the HID list, looks each product up in the table and opens the first entry whose interface
// number fits, returning it with the product's model. A which of 0 asks for the IMU interface, any
// other value for the MCU one. The second overload runs the same search on the shared HID
// instance.
quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(
    const HidInstance& hid, int which) {
    for (const auto& entry : hid.devices) {
        if (entry.vendor_id != vendor_id) continue;
        const AirProduct* product = nullptr;
        for (const auto& p : air_products) {
            if (p.product_id == entry.product_id) product = &p;
        }
        if (product == nullptr) continue;  // an XREAL product this driver does not drive
        const int wanted = which == 0 ? product->imu_interface : product->mcu_interface;
        if (entry.interface_number != wanted) continue;
        auto device = hid.context->open_path(entry.path);
        // The first fitting entry decides: if it cannot be opened, the search stops, and the error
        // keeps its details under a new kind.
        if (!device) {
            Error error = device.error();
            error.kind = ErrorKind::HidApiError;
            return quor::Err{error};
        }
        return std::pair{std::move(device).value(), product->model};
    }
    return quor::Err{Error::not_found()};
}

quor::Result<std::pair<std::unique_ptr<HidDevice>, std::uint8_t>, Error> open_nreal_endpoint(int which) {
    const auto& hid = hidapi_instance();
    if (!hid) return quor::Err{Error::other("Failed to initialize hidapi")};
    return open_nreal_endpoint(*hid, which);
}

}  // namespace optrik::xreal_air
