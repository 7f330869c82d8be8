/*
 * Builds the list record of a detected device from its USB data and an already chosen model, and
 * writes such a record as one line for debugging.
 */
#include "models/ar_device.hpp"

#include "common_brel/debug_form.hpp"

namespace quor_veldra {

// The name is made from model and product id; `device.product_name` is not used.
ArDevice ArDevice::from(const UsbDeviceInfo& device, ArDeviceType model) {
    return ArDevice{device.id,
                    std::string(to_debug_string(model)) + " (#" + std::to_string(device.product_id) + ")",
                    model, device.vendor_id, device.product_id};
}

std::string to_debug_string(const ArDevice& d) {
    return "ArDevice { id: " + common_brel::debug_quoted(d.id) +
           ", name: " + common_brel::debug_quoted(d.name) +
           ", model: " + std::string(to_debug_string(d.model)) +
           ", vendor_id: " + std::to_string(d.vendor_id) + ", product_id: " + std::to_string(d.product_id) +
           " }";
}

}  // namespace quor_veldra
