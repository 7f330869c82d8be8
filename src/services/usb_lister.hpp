// The USB device lister behind the glasses service: the devices present now and a stream of
// hot-plug events. The real one is libusb's; tests give their own.
#pragma once

#include <memory>
#include <optional>
#include <string>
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

/// The lister on libusb (hot-plug callbacks on a thread of its own).
[[nodiscard]] std::shared_ptr<UsbLister> libusb_lister();

}  // namespace quor_veldra
