// The USB device lister behind the glasses service: the devices present now and a stream of
// hot-plug events. The real one is libusb's; tests give their own.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/ar_device.hpp"
#include "platform/result.hpp"

namespace quor_veldra {

/// Why the lister could not answer.
struct UsbError {
    std::string message;
};

/// One hot-plug change.
struct UsbEvent {
    enum class Kind { Connected, Disconnected } kind = Kind::Connected;
    UsbDeviceInfo device;  ///< for Disconnected only `id` is meaningful
};

/// Hot-plug events as they happen.
class UsbEventStream {
  public:
    virtual ~UsbEventStream() = default;
    /// Waits for the next event; none when the stream has ended.
    virtual std::optional<UsbEvent> next() = 0;
};

/// Lists USB devices and watches them.
class UsbLister {
  public:
    virtual ~UsbLister() = default;
    [[nodiscard]] virtual quor::Result<std::vector<UsbDeviceInfo>, UsbError> list() = 0;
    [[nodiscard]] virtual quor::Result<std::unique_ptr<UsbEventStream>, UsbError> watch() = 0;
};

/// Where the kernel lists USB devices, one folder per device named like `UsbDeviceInfo::id`.
inline constexpr const char* sysfs_usb_devices = "/sys/bus/usb/devices";

/// The longest product file read: a USB string is at most 126 UTF-16 units, 378 bytes of UTF-8.
inline constexpr std::size_t max_product_file_bytes = 512;

/// The product string the kernel read from device `id` when it was plugged in (the file "product"
/// of its folder under `devices_root`, without its line feed); none without one, or when the file
/// is longer than `max_product_file_bytes`. The device itself is never opened.
[[nodiscard]] std::optional<std::string> sysfs_product_name(const std::filesystem::path& devices_root,
                                                            std::string_view id);

/// The lister on libusb (hot-plug callbacks on a thread of its own); product names come from the
/// kernel's device folders under `devices_root`.
[[nodiscard]] std::shared_ptr<UsbLister> libusb_lister(
    std::filesystem::path devices_root = sysfs_usb_devices);

}  // namespace quor_veldra
