/*
 * Drives GlassesService with a USB lister whose devices, failures and events the test controls,
 * and checks the classification table and one real libusb listing. Setting a listener lists the
 * present devices, sends the supported ones over a channel and starts a watcher, which blocks on
 * the fake's stream. Tests then push events into that stream and read the resulting lists from the
 * channel or from the service. Events can be pushed only after a watch has succeeded and before
 * the stream is ended.
 */
#include "services/glasses_service.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>

#include "test_support.hpp"

namespace quor_veldra {
namespace {

// A lister whose devices and hot-plug events the test decides.
class FakeUsbLister final : public UsbLister {
  public:
    class Stream final : public UsbEventStream {
      public:
        // Blocks until there is an event or the stream is ended. The queue is looked at before the
        // end flag counts, so events pushed before the end are still delivered. The predicate also
        // covers a notification that came before the wait began.
        std::optional<UsbEvent> next() override {
            std::unique_lock lock(mutex);
            ready.wait(lock, [&] { return !events.empty() || ended; });
            if (events.empty()) return std::nullopt;
            auto e = events.front();
            events.pop_front();
            return e;
        }
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<UsbEvent> events;
        bool ended = false;
    };

    std::vector<UsbDeviceInfo> present;
    std::optional<std::string> list_failure;
    std::optional<std::string> watch_failure;
    int watches = 0;
    // Not owned: the caller of `watch` holds the stream. It is null until a watch succeeds and
    // dangles once the watcher has dropped the stream, and `emit` and `end` use it unchecked.
    Stream* stream = nullptr;

    // A set failure wins over `present`. The result is a copy, so a test may replace `present`
    // between two listings.
    quor::Result<std::vector<UsbDeviceInfo>, UsbError> list() override {
        if (list_failure) return quor::Err{UsbError{*list_failure}};
        return present;
    }
    quor::Result<std::unique_ptr<UsbEventStream>, UsbError> watch() override {
        // Counted before the failure check, so failed attempts count too; the retry test relies on
        // this when it expects 2.
        ++watches;
        if (watch_failure) return quor::Err{UsbError{*watch_failure}};
        auto s = std::make_unique<Stream>();
        stream = s.get();
        return std::unique_ptr<UsbEventStream>(std::move(s));
    }
    // Notified under the lock: once the watcher sees the end it frees the stream.
    void emit(UsbEvent e) {
        std::lock_guard lock(stream->mutex);
        stream->events.push_back(std::move(e));
        stream->ready.notify_one();
    }
    void end() {
        std::lock_guard lock(stream->mutex);
        stream->ended = true;
        stream->ready.notify_one();
    }
};

// Vendor comes before product here: 0x3318 is the 13080 and 0x0424 the 1060 seen in the debug
// string below.
const UsbDeviceInfo air{"1-2", 0x3318, 0x0424, "XREAL Air"};
const UsbDeviceInfo light_controller{"1-3.1", 0x0486, 0x573C, std::nullopt};
const UsbDeviceInfo light_bridge{"1-3.2", 0x05A9, 0x0680, "Bridge"};
const UsbDeviceInfo keyboard{"2-1", 0x046D, 0xC31C, "Keyboard"};
// Shares its product id with `air` but not its vendor, and still counts as supported.
const UsbDeviceInfo other_maker_0424{"2-2", 0x1234, 0x0424, std::nullopt};

std::vector<std::string> ids(const std::vector<ArDevice>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.id);
    return out;
}

TEST(GlassesClassificationTest, TableOfDevices) {
    struct Case {
        std::uint16_t product, vendor;
        std::optional<ArDeviceType> model;
    };
    // The rows give the product first, then the vendor. Vendors 0, 1 and 0x9999 show that the
    // Xreal products there match whatever the vendor is, whereas the Nreal ones need the right
    // pair: 0x573C with 0x0487 gives nothing. 0x0439 lies just past the last accepted product.
    for (const auto& c : std::vector<Case>{{0x0424, 0x3318, ArDeviceType::Xreal},
                                           {0x0426, 0, ArDeviceType::Xreal},
                                           {0x0428, 1, ArDeviceType::Xreal},
                                           {0x0432, 0x3318, ArDeviceType::Xreal},
                                           {0x0435, 0x3318, ArDeviceType::Xreal},
                                           {0x0438, 0x9999, ArDeviceType::Xreal},
                                           {0x573C, 0x0486, ArDeviceType::Nreal},
                                           {0x0680, 0x05A9, ArDeviceType::Nreal},
                                           {0x573C, 0x0487, std::nullopt},
                                           {0x0680, 0x3318, std::nullopt},
                                           {0x0439, 0x3318, std::nullopt},
                                           {0xC31C, 0x046D, std::nullopt}}) {
        EXPECT_EQ(is_supported_glasses(c.product, c.vendor), c.model) << c.product << ":" << c.vendor;
    }
    auto d = ArDevice::from(air, ArDeviceType::Xreal);
    EXPECT_EQ(d.name, "Xreal (#1060)");
    EXPECT_EQ(
        to_debug_string(d),
        R"x(ArDevice { id: "1-2", name: "Xreal (#1060)", model: Xreal, vendor_id: 13080, product_id: 1060 })x");
}

TEST(GlassesServiceTest, InitialListingSendsAGrowingListPerSupportedDevice) {
    test::LogCapture capture;
    // Shared, so that the test can go on steering the lister after the service has received it.
    auto lister = std::make_shared<FakeUsbLister>();
    lister->present = {keyboard, light_controller, light_bridge, other_maker_0424};
    GlassesService service(lister);
    auto [tx, rx] = common_brel::channel<std::vector<ArDevice>>();
    service.set_listener(tx);
    // Reading without a wait works only because the lists are sent before `set_listener` returns.
    // The keyboard produces no message, so three supported devices make exactly three lists.
    EXPECT_EQ(ids(rx.try_recv().value()), (std::vector<std::string>{"1-3.1"}));
    EXPECT_EQ(ids(rx.try_recv().value()), (std::vector<std::string>{"1-3.1", "1-3.2"}));
    auto third = rx.try_recv().value();
    EXPECT_EQ(ids(third), (std::vector<std::string>{"1-3.1", "1-3.2", "2-2"}));
    EXPECT_EQ(third[0].model, ArDeviceType::Nreal);
    EXPECT_EQ(third[2].model, ArDeviceType::Xreal);
    EXPECT_FALSE(rx.try_recv().has_value());
    EXPECT_TRUE(capture.contains("INFO: Found initial Device: None"));
    EXPECT_TRUE(capture.contains("INFO: Found initial Device: Some(\"Bridge\")"));
    EXPECT_TRUE(capture.contains("INFO: Initial devices found: 3"));
    EXPECT_TRUE(capture.contains("INFO: Starting USB hotplug watcher..., Watching: false"));

    // A second registration lists afresh and does not start a second watcher.
    lister->present = {air};
    auto [tx2, rx2] = common_brel::channel<std::vector<ArDevice>>();
    service.set_listener(tx2);
    EXPECT_EQ(ids(rx2.try_recv().value()), (std::vector<std::string>{"1-2"}));
    EXPECT_EQ(lister->watches, 1);
    EXPECT_TRUE(capture.contains("INFO: USB hotplug watcher already running"));
    // The second listing replaces the first: the three earlier devices are gone, not merged with
    // the new one.
    EXPECT_EQ(ids(service.get_connected_devices()), (std::vector<std::string>{"1-2"}));
}

TEST(GlassesServiceTest, HotPlugAddsAndRemovesSupportedDevicesOnly) {
    test::LogCapture capture;
    auto lister = std::make_shared<FakeUsbLister>();
    GlassesService service(lister);
    auto [tx, rx] = common_brel::channel<std::vector<ArDevice>>();
    service.set_listener(tx);
    EXPECT_FALSE(rx.try_recv().has_value());  // nothing supported at the start: nothing sent

    // The silence after an unsupported device is proved by order: events leave the queue first in,
    // first out, so an unwanted list for the keyboard would arrive ahead of the one expected next.
    lister->emit({UsbEvent::Kind::Connected, keyboard});
    lister->emit({UsbEvent::Kind::Connected, air});
    EXPECT_EQ(ids(rx.recv_for(std::chrono::seconds(20)).value()), (std::vector<std::string>{"1-2"}));
    lister->emit({UsbEvent::Kind::Connected, air});  // the same id again: nothing
    lister->emit(
        {UsbEvent::Kind::Disconnected, UsbDeviceInfo{"2-1", 0, 0, std::nullopt}});  // unsupported: nothing
    lister->emit({UsbEvent::Kind::Connected, light_bridge});
    EXPECT_EQ(ids(rx.recv_for(std::chrono::seconds(20)).value()), (std::vector<std::string>{"1-2", "1-3.2"}));
    // Vendor and product are 0 here, so the removal has to find the device by its id alone.
    lister->emit({UsbEvent::Kind::Disconnected, UsbDeviceInfo{"1-2", 0, 0, std::nullopt}});
    EXPECT_EQ(ids(rx.recv_for(std::chrono::seconds(20)).value()), (std::vector<std::string>{"1-3.2"}));
    lister->emit({UsbEvent::Kind::Disconnected, UsbDeviceInfo{"1-3.2", 0, 0, std::nullopt}});
    // Removing the last device must send an empty list. That differs from sending nothing, which
    // would leave no value to read after the timeout.
    EXPECT_TRUE(rx.recv_for(std::chrono::seconds(20)).value().empty());

    // While nobody listens the list is still kept current.
    service.remove_listener();
    lister->emit({UsbEvent::Kind::Connected, air});
    EXPECT_TRUE(test::eventually([&] { return service.get_connected_devices().size() == 1; }));
    // The list is sent, if at all, before it can be read: the removed listener got nothing.
    EXPECT_FALSE(rx.try_recv().has_value());
    // Nothing may be emitted after this, as the watcher may already have freed the stream.
    lister->end();
    EXPECT_TRUE(
        test::eventually([&] { return capture.contains("INFO: USB hotplug watcher stream ended."); }));
    EXPECT_TRUE(capture.contains("INFO: Device Connected (ID: \"1-2\")"));
    EXPECT_TRUE(capture.contains("INFO: ArDevice Disconnected: \"1-2\""));
}

TEST(GlassesServiceTest, FailuresAreLoggedAndWatchingIsRetriedLater) {
    test::LogCapture capture;
    auto lister = std::make_shared<FakeUsbLister>();
    lister->list_failure = "Access denied";
    lister->watch_failure = "no hot-plug";
    GlassesService service(lister);
    auto [tx, rx] = common_brel::channel<std::vector<ArDevice>>();
    // Both errors are expected from one call: a failed listing must not keep the watcher from
    // being tried.
    service.set_listener(tx);
    EXPECT_TRUE(capture.contains("ERROR: Failed to list initial USB devices: Access denied"));
    EXPECT_TRUE(capture.contains(
        "ERROR: Failed to start USB device watcher: Some(UsbError { message: \"no hot-plug\" })"));
    EXPECT_FALSE(service.watcher_started());
    lister->watch_failure.reset();
    // The listing still fails here, yet the watcher starts. A failed start must leave
    // `watcher_started` false, or this second attempt would be skipped.
    service.set_listener(tx);
    EXPECT_TRUE(service.watcher_started());
    EXPECT_EQ(lister->watches, 2);
}

TEST(LibusbListerTest, ListingWorksWithoutGlasses) {
    auto listed = libusb_lister()->list();
    if (!listed) GTEST_SKIP() << "no USB access here: " << listed.error().message;
    // What is plugged in depends on the machine, so only a non-empty id is required, and an empty
    // list passes too.
    for (const auto& d : *listed) EXPECT_FALSE(d.id.empty());
}

}  // namespace
}  // namespace quor_veldra
