// The glasses service: which supported glasses are plugged in, from a listing at each page
// registration and a hot-plug watcher that keeps the list current and sends it to the page.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "common_brel/channel.hpp"
#include "models/ar_device.hpp"
#include "services/usb_lister.hpp"
#include "utils/listener_slot.hpp"

namespace quor_veldra {

using DeviceListSender = common_brel::Sender<std::vector<ArDevice>>;

/// Copies share the list and the listener slot.
class GlassesService {
  public:
    /// On libusb.
    GlassesService();
    explicit GlassesService(std::shared_ptr<UsbLister> lister);

    /// Registers the page's sender, lists the devices (sending the list after each supported one
    /// found) and starts the hot-plug watcher if it is not running yet.
    void set_listener(const DeviceListSender& listener);
    void remove_listener();
    /// Whether a page's sender is registered.
    [[nodiscard]] bool has_listener() const;
    [[nodiscard]] std::vector<ArDevice> get_connected_devices() const;
    [[nodiscard]] bool watcher_started() const { return watcher_started_; }

    struct Shared {
        std::mutex devices_mutex;
        std::vector<ArDevice> devices;
        ListenerSlot<std::vector<ArDevice>> listener;
    };

  private:
    std::shared_ptr<UsbLister> lister_;
    std::shared_ptr<Shared> shared_;
    bool watcher_started_ = false;
};

}  // namespace quor_veldra
