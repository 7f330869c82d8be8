#include "models/ar_device.hpp"

#include "common_brel/debug_form.hpp"

namespace quor_veldra {

std::string_view to_debug_string(ArDeviceType t) noexcept {
    switch (t) {
        case ArDeviceType::Xreal: return "Xreal";
        case ArDeviceType::Rokid: return "Rokid";
        case ArDeviceType::Nreal: return "Nreal";
        case ArDeviceType::Grawoow: return "Grawoow";
        case ArDeviceType::MadGaze: return "MadGaze";
        case ArDeviceType::Virtual: return "Virtual";
    }
    return "Xreal";
}

std::optional<ArDeviceType> is_supported_glasses(std::uint16_t product_id, std::uint16_t vendor_id) noexcept {
    switch (product_id) {
        case 0x0424:
        case 0x0426:
        case 0x0428:
        case 0x0432:
        case 0x0435:
        case 0x0436:
        case 0x0437:
        case 0x0438: return ArDeviceType::Xreal;
        default: break;
    }
    if (product_id == 0x573C && vendor_id == 0x0486) return ArDeviceType::Nreal;
    if (product_id == 0x0680 && vendor_id == 0x05A9) return ArDeviceType::Nreal;
    return std::nullopt;
}

ArDevice ArDevice::from(const UsbDeviceInfo& device, ArDeviceType model) {
    return ArDevice{device.id, std::string(to_debug_string(model)) + " (#" + std::to_string(device.product_id) + ")", model,
                    device.vendor_id, device.product_id};
}

std::string to_debug_string(const ArDevice& d) {
    return "ArDevice { id: " + common_brel::debug_quoted(d.id) + ", name: " + common_brel::debug_quoted(d.name) +
           ", model: " + std::string(to_debug_string(d.model)) + ", vendor_id: " + std::to_string(d.vendor_id) +
           ", product_id: " + std::to_string(d.product_id) + " }";
}

}  // namespace quor_veldra
