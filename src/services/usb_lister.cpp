/*
 * Lists the USB devices present now and streams later arrivals and removals, both through libusb.
 * A listing opens its own context, describes the devices and closes the context again. A watch
 * keeps its context open: a detached thread runs libusb's event loop, the hot-plug callback queues
 * an event per change, and the reader takes events from that queue under its mutex. Device ids are
 * built from bus and port numbers, so they also serve as folder names under the kernel's device
 * root, where product names are looked up.
 */
#include "services/usb_lister.hpp"

#include <libusb.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>

#include "platform/spawn.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {

// libusb's own messages go to the "usb" record target (off unless the filter asks for it).
void LIBUSB_CALL usb_library_log(libusb_context*, enum libusb_log_level level, const char* text) {
    std::string_view line(text ? text : "");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto& logger = *log_target("usb");
    switch (level) {
        case LIBUSB_LOG_LEVEL_ERROR:
            logger.error("{}", line);
            break;
        case LIBUSB_LOG_LEVEL_WARNING:
            logger.warn("{}", line);
            break;
        case LIBUSB_LOG_LEVEL_INFO:
            logger.info("{}", line);
            break;
        default:
            logger.debug("{}", line);
            break;
    }
}

// On success the caller owns the context and must end it with libusb_exit; on failure there is
// nothing to release.
int open_context(libusb_context** ctx) {
    int rc = libusb_init(ctx);
    if (rc != 0) return rc;
    libusb_set_log_cb(*ctx, usb_library_log, LIBUSB_LOG_CB_CONTEXT);
    // The library's level follows the "usb" target, so libusb does not produce text the logger
    // would drop. A target at info gets libusb's warnings and errors only, because just debug and
    // warn are tested here.
    if (log_target("usb")->should_log(spdlog::level::debug)) {
        libusb_set_option(*ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_DEBUG);
    } else if (log_target("usb")->should_log(spdlog::level::warn)) {
        libusb_set_option(*ctx, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL_WARNING);
    }
    return 0;
}

std::string device_id(libusb_device* dev) {
    std::string id = std::to_string(libusb_get_bus_number(dev)) + "-";
    std::uint8_t ports[8];
    // The port path runs from the root hub down to the device: bus 1 with ports 2 and 3 gives
    // "1-2.3". A root hub has no ports, so it takes "0" as its path, as does a device whose path
    // cannot be read.
    int n = libusb_get_port_numbers(dev, ports, sizeof ports);
    if (n <= 0) return id + "0";
    for (int i = 0; i < n; ++i) {
        if (i != 0) id += '.';
        id += std::to_string(ports[i]);
    }
    return id;
}

// A null `devices_root` skips the name lookup. If the descriptor cannot be read, the result still
// carries its id, with the other fields left at their defaults.
UsbDeviceInfo describe(libusb_device* dev, const std::filesystem::path* devices_root) {
    libusb_device_descriptor desc{};
    UsbDeviceInfo info;
    info.id = device_id(dev);
    if (libusb_get_device_descriptor(dev, &desc) == 0) {
        info.vendor_id = desc.idVendor;
        info.product_id = desc.idProduct;
        // The name is read only for glasses, from what the kernel already holds.
        if (devices_root != nullptr && desc.iProduct != 0 &&
            is_supported_glasses(desc.idProduct, desc.idVendor))
            info.product_name = sysfs_product_name(*devices_root, info.id);
    }
    return info;
}

class LibusbStream final : public UsbEventStream {
  public:
    std::optional<UsbEvent> next() override {
        std::unique_lock lock(mutex);
        // The predicate guards against spurious wake-ups and against an event pushed before the
        // wait began. Events queued before the end are still handed out; none is returned only
        // once the queue is empty.
        ready.wait(lock, [&] { return !events.empty() || ended; });
        if (events.empty()) return std::nullopt;
        auto e = std::move(events.front());
        events.pop_front();
        return e;
    }
    void push(UsbEvent e) {
        {
            std::lock_guard lock(mutex);
            events.push_back(std::move(e));
        }
        ready.notify_one();
    }
    void end() {
        {
            std::lock_guard lock(mutex);
            ended = true;
        }
        ready.notify_all();
    }
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<UsbEvent> events;
    bool ended = false;
};

// Runs on the thread that handles libusb's events, so it only describes the device and queues the
// event. Returning 0 keeps the callback registered; 1 would remove it.
int LIBUSB_CALL on_hotplug(libusb_context*, libusb_device* dev, libusb_hotplug_event event, void* user) {
    auto* stream = static_cast<LibusbStream*>(user);
    UsbEvent e;
    e.kind = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? UsbEvent::Kind::Connected
                                                          : UsbEvent::Kind::Disconnected;
    e.device = describe(dev, nullptr);
    stream->push(std::move(e));
    return 0;
}

class LibusbLister final : public UsbLister {
  public:
    explicit LibusbLister(std::filesystem::path devices_root) : devices_root_(std::move(devices_root)) {}

    quor::Result<std::vector<UsbDeviceInfo>, UsbError> list() override {
        libusb_context* ctx = nullptr;
        if (int rc = open_context(&ctx); rc != 0) return quor::Err{UsbError{libusb_strerror(rc)}};
        libusb_device** devices = nullptr;
        ssize_t n = libusb_get_device_list(ctx, &devices);
        if (n < 0) {
            libusb_exit(ctx);
            return quor::Err{UsbError{libusb_strerror(static_cast<int>(n))}};
        }
        std::vector<UsbDeviceInfo> out;
        for (ssize_t i = 0; i < n; ++i) out.push_back(describe(devices[i], &devices_root_));
        // The 1 also drops the list's reference on each device, so the devices must be described
        // before this, and the context may only be closed after it.
        libusb_free_device_list(devices, 1);
        libusb_exit(ctx);
        return out;
    }

    quor::Result<std::unique_ptr<UsbEventStream>, UsbError> watch() override {
        if (!libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
            return quor::Err{UsbError{"hot-plug is not supported"}};
        libusb_context* ctx = nullptr;
        if (int rc = open_context(&ctx); rc != 0) return quor::Err{UsbError{libusb_strerror(rc)}};
        auto stream = std::make_unique<LibusbStream>();
        libusb_hotplug_callback_handle handle{};
        // Without the enumerate flag, devices already plugged in raise no event; they have to be
        // read with `list`. The callback receives a bare pointer to the stream, so the stream must
        // outlive the registration.
        int rc = libusb_hotplug_register_callback(
            ctx,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
            LIBUSB_HOTPLUG_MATCH_ANY, on_hotplug, stream.get(), &handle);
        if (rc != 0) {
            libusb_exit(ctx);
            return quor::Err{UsbError{libusb_strerror(rc)}};
        }
        // The context and the stream live as long as the process: the watcher never stops.
        auto* raw = stream.get();
        quor::platform::spawn_detached([ctx, raw] {
            while (true) {
                // Blocks until libusb has something to handle, and callbacks run inside this call.
                // An interrupted call is retried; another error ends the stream, which wakes a
                // waiting reader.
                int r = libusb_handle_events(ctx);
                if (r != 0 && r != LIBUSB_ERROR_INTERRUPTED) {
                    raw->end();
                    return;
                }
            }
        });
        return std::unique_ptr<UsbEventStream>(std::move(stream));
    }

  private:
    std::filesystem::path devices_root_;
};

}  // namespace

std::optional<std::string> sysfs_product_name(const std::filesystem::path& devices_root,
                                              std::string_view id) {
    std::ifstream in(devices_root / std::string(id) / "product", std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than the limit is asked for, so a file that is too long can be told from one
    // that just fits: with a limit of 512, reading 513 bytes means refusal. The line feed counts
    // towards the limit.
    std::string text(max_product_file_bytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > max_product_file_bytes) return std::nullopt;
    if (text.ends_with('\n')) text.pop_back();
    return text;
}

std::shared_ptr<UsbLister> libusb_lister(std::filesystem::path devices_root) {
    return std::make_shared<LibusbLister>(std::move(devices_root));
}

}  // namespace quor_veldra
