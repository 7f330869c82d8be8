// Classification of USB devices as supported glasses.
#include "optrik/models/ar_device_type.hpp"

namespace optrik {

// Classifies a USB device by its numeric ids and turns a kind of glasses into its name. Both are
// plain lookups over constants with no shared state, and the returned names are string literals,
// so the views never dangle.
std::string_view debug_text(ArDeviceType type) noexcept {
    switch (type) {
        case ArDeviceType::Xreal:
            return "Xreal";
        case ArDeviceType::Rokid:
            return "Rokid";
        case ArDeviceType::Nreal:
            return "Nreal";
        case ArDeviceType::Grawoow:
            return "Grawoow";
        case ArDeviceType::MadGaze:
            return "MadGaze";
        case ArDeviceType::Virtual:
            return "Virtual";
    }
    // Reached only when the value matches no enumerator, such as one cast from an integer.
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
        case 0x0438:
            return ArDeviceType::Xreal;
        default:
            break;
    }
    // The ids count only as a pair: 0x573C under another vendor ends in nullopt.
    if (product_id == 0x573C && vendor_id == 0x0486) return ArDeviceType::Nreal;
    if (product_id == 0x0680 && vendor_id == 0x05A9) return ArDeviceType::Nreal;
    return std::nullopt;
}

}  // namespace optrik
