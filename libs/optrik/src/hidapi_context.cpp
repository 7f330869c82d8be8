// The HID seam on hidapi (hidraw back end) and the process-wide shared handle.
#include <hidapi.h>

#include <cwchar>
#include <mutex>
#include <utility>

#include "optrik/hid.hpp"

namespace optrik {
namespace {

// Adapts hidapi's C calls to the HidDevice and HidContext interfaces and turns failures into Error
// values carrying the library's message as ASCII. A context lists or opens devices, and each
// opened handle belongs to one HidapiDevice, which closes it. Library initialisation comes before
// a context is handed out, and the shared instance is built once from such a context.
std::string narrow(const wchar_t* text) {
    std::string out;
    if (text == nullptr) return out;
    // Each non-ASCII wide character becomes one '?', so the text stays readable without a locale
    // conversion.
    for (; *text != L'\0'; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

class HidapiDevice final : public HidDevice {
  public:
    explicit HidapiDevice(hid_device* device) : device_(device) {}
    // Two copies would both call hid_close on the same handle.
    HidapiDevice(const HidapiDevice&) = delete;
    HidapiDevice& operator=(const HidapiDevice&) = delete;
    ~HidapiDevice() override { hid_close(device_); }

    quor::Result<void, Error> write(std::span<const std::uint8_t> report) override {
        // hidapi takes the first byte as the report ID, so the caller's span must include it.
        if (hid_write(device_, report.data(), report.size()) < 0)
            return quor::Err{Error::hid_api(narrow(hid_error(device_)))};
        return {};
    }

    quor::Result<std::size_t, Error> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        const int n = hid_read_timeout(device_, buffer.data(), buffer.size(), timeout_ms);
        if (n < 0) return quor::Err{Error::hid_api(narrow(hid_error(device_)))};
        // Zero means the timeout passed without a report; it is a success here, and callers test
        // for it.
        return static_cast<std::size_t>(n);
    }

  private:
    hid_device* device_;
};

class HidapiContext final : public HidContext {
  public:
    std::vector<HidDeviceInfo> enumerate() override {
        std::vector<HidDeviceInfo> out;
        hid_device_info* list = hid_enumerate(0, 0);
        for (const hid_device_info* d = list; d != nullptr; d = d->next) {
            out.push_back(
                {d->vendor_id, d->product_id, d->interface_number, d->path != nullptr ? d->path : ""});
        }
        hid_free_enumeration(list);
        return out;
    }

    quor::Result<std::unique_ptr<HidDevice>, Error> open_path(const std::string& path) override {
        hid_device* device = hid_open_path(path.c_str());
        // There is no device to ask after a failed open, so null requests hidapi's global error.
        if (device == nullptr) return quor::Err{Error::hid_api(narrow(hid_error(nullptr)))};
        return std::unique_ptr<HidDevice>(std::make_unique<HidapiDevice>(device));
    }

    quor::Result<std::unique_ptr<HidDevice>, Error> open_ids(std::uint16_t vendor_id,
                                                             std::uint16_t product_id) override {
        hid_device* device = hid_open(vendor_id, product_id, nullptr);
        if (device == nullptr) return quor::Err{Error::hid_api(narrow(hid_error(nullptr)))};
        return std::unique_ptr<HidDevice>(std::make_unique<HidapiDevice>(device));
    }
};

}  // namespace

quor::Result<std::shared_ptr<HidContext>, Error> create_hidapi_context() {
    // hid_init is process-wide; the library is never shut down, as handles may live until exit.
    static const int init = hid_init();
    // The static keeps the first result, so a failed initialisation is reported again on later
    // calls, not retried.
    if (init != 0) return quor::Err{Error::hid_api(narrow(hid_error(nullptr)))};
    return std::shared_ptr<HidContext>(std::make_shared<HidapiContext>());
}

HidInstance make_hid_instance(std::shared_ptr<HidContext> context) {
    HidInstance instance;
    // Enumeration must come before the move below, which empties the pointer.
    instance.devices = context->enumerate();
    instance.context = std::move(context);
    return instance;
}

const quor::Result<HidInstance, Error>& hidapi_instance() {
    // Built on the first call; an error is kept for the life of the process too.
    static const quor::Result<HidInstance, Error> instance = []() -> quor::Result<HidInstance, Error> {
        auto context = create_hidapi_context();
        if (!context) return quor::Err{std::move(context).error()};
        return make_hid_instance(std::move(context).value());
    }();
    return instance;
}

}  // namespace optrik
