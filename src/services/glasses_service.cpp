/*
 * Keeps one list of supported glasses, filled from two sides: set_listener rebuilds it from a full
 * listing, then a detached thread applies plug and unplug events to it. Both change the list and
 * send it whole while holding devices_mutex, so a receiver gets complete lists rather than
 * differences. The list and the listener slot sit in a shared block that the thread co-owns, which
 * lets it outlive the service object.
 */
#include "services/glasses_service.hpp"

#include <algorithm>

#include "common_brel/debug_form.hpp"
#include "platform/spawn.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {

spdlog::logger& usb_log() {
    return *log_target("quor_veldra::services::glasses_service");
}

void setup_device_watcher_if_needed(std::shared_ptr<GlassesService::Shared> shared,
                                    std::unique_ptr<UsbEventStream> stream) {
    // Blocks this thread's progress on the stream; an empty event ends the loop and with it the
    // thread.
    while (auto event = stream->next()) {
        std::lock_guard devices_lock(shared->devices_mutex);
        auto& devices = shared->devices;
        if (event->kind == UsbEvent::Kind::Connected) {
            bool known = std::any_of(devices.begin(), devices.end(),
                                     [&](const ArDevice& d) { return d.id == event->device.id; });
            // A device the listing has already found may be announced again; skipping it avoids a
            // duplicate entry and a needless send.
            if (known) continue;
            auto model = is_supported_glasses(event->device.product_id, event->device.vendor_id);
            if (!model) continue;
            usb_log().info("Device Connected (ID: {})", common_brel::debug_quoted(event->device.id));
            devices.push_back(ArDevice::from(event->device, *model));
        } else {
            auto removed =
                std::erase_if(devices, [&](const ArDevice& d) { return d.id == event->device.id; });
            // Nothing removed means the device was never listed, for example because it is
            // unsupported, so there is no change to send.
            if (removed == 0) continue;
            usb_log().info("ArDevice Disconnected: {}", common_brel::debug_quoted(event->device.id));
        }
        shared->listener.send(devices);
    }
    usb_log().info("USB hotplug watcher stream ended.");
}

}  // namespace

GlassesService::GlassesService() : GlassesService(libusb_lister()) {}

GlassesService::GlassesService(std::shared_ptr<UsbLister> lister)
    : lister_(std::move(lister)), shared_(std::make_shared<Shared>()) {}

void GlassesService::set_listener(const DeviceListSender& listener) {
    shared_->listener.set(listener);
    auto listed = lister_->list();
    // A failed listing leaves the earlier list in place and still goes on to the watcher.
    if (!listed) {
        usb_log().error("Failed to list initial USB devices: {}", listed.error().message);
    } else {
        std::lock_guard lock(shared_->devices_mutex);
        auto& devices = shared_->devices;
        // Rebuilt from nothing, so devices that have gone since the last registration drop out.
        devices.clear();
        for (const auto& device : *listed) {
            bool known = std::any_of(devices.begin(), devices.end(),
                                     [&](const ArDevice& d) { return d.id == device.id; });
            if (known) continue;
            auto model = is_supported_glasses(device.product_id, device.vendor_id);
            if (!model) continue;
            usb_log().info("Found initial Device: {}",
                           device.product_name
                               ? "Some(" + common_brel::debug_quoted(*device.product_name) + ")"
                               : "None");
            devices.push_back(ArDevice::from(device, *model));
            // Sent inside the loop: two supported devices give two lists, of one and then two
            // entries, and none at all gives no send.
            listener.send(devices);
        }
        usb_log().info("Initial devices found: {}", devices.size());
    }

    if (watcher_started_) {
        usb_log().info("USB hotplug watcher already running");
        return;
    }
    usb_log().info("Starting USB hotplug watcher..., Watching: false");
    auto stream = lister_->watch();
    if (!stream) {
        usb_log().error("Failed to start USB device watcher: Some({})",
                        "UsbError { message: " + common_brel::debug_quoted(stream.error().message) + " }");
        return;
    }
    // Set only once a stream exists, so after a failed start the next registration tries again.
    watcher_started_ = true;
    quor::platform::spawn_detached([shared = shared_, stream = std::move(*stream)]() mutable {
        setup_device_watcher_if_needed(std::move(shared), std::move(stream));
    });
}

void GlassesService::remove_listener() {
    shared_->listener.clear();
}

bool GlassesService::has_listener() const {
    return shared_->listener.has();
}

std::vector<ArDevice> GlassesService::get_connected_devices() const {
    std::lock_guard lock(shared_->devices_mutex);
    return shared_->devices;
}

}  // namespace quor_veldra
