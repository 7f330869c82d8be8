// Our seam over the HID library: enumerate, open by path or by ids, write, read with a time-out.
// The real implementation is hidapi (hidraw); tests put scripted fake devices behind the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "optrik/ar_error.hpp"
#include "platform/result.hpp"

namespace optrik {

/// One entry of the HID device list.
struct HidDeviceInfo {
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    int interface_number = -1;
    std::string path{};
};

/// An opened HID device; closed when destroyed.
class HidDevice {
  public:
    virtual ~HidDevice() = default;
    /// Writes one report (errors are `HidApiError`).
    [[nodiscard]] virtual quor::Result<void, Error> write(std::span<const std::uint8_t> report) = 0;
    /// Reads one report into `buffer`, waiting at most `timeout_ms` (0: no wait). Gives the report's
    /// length, 0 when nothing came in time.
    [[nodiscard]] virtual quor::Result<std::size_t, Error> read(std::span<std::uint8_t> buffer,
                                                                int timeout_ms) = 0;
};

/// A handle of the HID library.
class HidContext {
  public:
    virtual ~HidContext() = default;
    /// Lists the devices present now.
    [[nodiscard]] virtual std::vector<HidDeviceInfo> enumerate() = 0;
    [[nodiscard]] virtual quor::Result<std::unique_ptr<HidDevice>, Error> open_path(
        const std::string& path) = 0;
    /// Opens the first device with these ids.
    [[nodiscard]] virtual quor::Result<std::unique_ptr<HidDevice>, Error> open_ids(
        std::uint16_t vendor_id, std::uint16_t product_id) = 0;
};

/// A new handle of the real HID library (hidapi, hidraw back end).
[[nodiscard]] quor::Result<std::shared_ptr<HidContext>, Error> create_hidapi_context();

/// The shared HID handle with the device list enumerated once when it was created.
struct HidInstance {
    std::shared_ptr<HidContext> context{};
    std::vector<HidDeviceInfo> devices{};
};

/// The process-wide HID handle (created once, thread-safe, never refreshed), or the error of its
/// creation, which is remembered.
[[nodiscard]] const quor::Result<HidInstance, Error>& hidapi_instance();

/// Builds a `HidInstance` from any handle by enumerating it once.
[[nodiscard]] HidInstance make_hid_instance(std::shared_ptr<HidContext> context);

}  // namespace optrik
