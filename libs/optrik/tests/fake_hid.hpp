// Scripted HID devices for the driver tests: each write may queue replies, reads pop the queue and
// fall back to an endless motion stream; every write is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "optrik/hid.hpp"

namespace optrik::testing {

using Bytes = std::vector<std::uint8_t>;

/// The state behind one fake device, kept by the test after the driver took the device.
struct FakeDeviceState {
    /// Replies to a written report (appended to `reads`).
    std::function<std::vector<Bytes>(const Bytes&)> respond = [](const Bytes&) {
        return std::vector<Bytes>{};
    };
    /// Reports waiting to be read.
    std::deque<Bytes> reads;
    /// Read when `reads` is empty and the wait is not zero (a device that keeps streaming); none: time-out.
    std::function<std::optional<Bytes>()> stream;
    std::vector<Bytes> writes;
    std::vector<int> read_timeouts;
    bool closed = false;
    bool fail_reads = false;
};

class FakeDevice final : public HidDevice {
  public:
    explicit FakeDevice(std::shared_ptr<FakeDeviceState> state) : state_(std::move(state)) {}
    ~FakeDevice() override { state_->closed = true; }

    quor::Result<void, Error> write(std::span<const std::uint8_t> report) override {
        Bytes bytes(report.begin(), report.end());
        state_->writes.push_back(bytes);
        for (auto& reply : state_->respond(bytes)) state_->reads.push_back(std::move(reply));
        return {};
    }

    quor::Result<std::size_t, Error> read(std::span<std::uint8_t> buffer, int timeout_ms) override {
        state_->read_timeouts.push_back(timeout_ms);
        if (state_->fail_reads) return quor::Err{Error::hid_api("read failed")};
        Bytes report;
        if (!state_->reads.empty()) {
            report = std::move(state_->reads.front());
            state_->reads.pop_front();
        } else if (timeout_ms != 0 && state_->stream) {
            auto next = state_->stream();
            if (!next) return std::size_t{0};
            report = std::move(*next);
        } else {
            return std::size_t{0};
        }
        const std::size_t n = std::min(report.size(), buffer.size());
        std::copy_n(report.begin(), n, buffer.begin());
        return n;
    }

  private:
    std::shared_ptr<FakeDeviceState> state_;
};

/// A fake HID library handle with a device list; devices open by path or by ids.
class FakeContext final : public HidContext {
  public:
    /// Adds a device; gives its state. `openable` false makes opening it fail.
    std::shared_ptr<FakeDeviceState> add(std::uint16_t vendor, std::uint16_t product, int interface_number,
                                         bool openable = true) {
        const std::string path = "fake/" + std::to_string(list_.size());
        list_.push_back({vendor, product, interface_number, path});
        auto state = std::make_shared<FakeDeviceState>();
        if (openable) states_[path] = state;
        return state;
    }

    std::vector<HidDeviceInfo> enumerate() override { return list_; }

    quor::Result<std::unique_ptr<HidDevice>, Error> open_path(const std::string& path) override {
        const auto it = states_.find(path);
        if (it == states_.end()) return quor::Err{Error::other("cannot open")};
        return std::unique_ptr<HidDevice>(std::make_unique<FakeDevice>(it->second));
    }

    quor::Result<std::unique_ptr<HidDevice>, Error> open_ids(std::uint16_t vendor,
                                                             std::uint16_t product) override {
        for (const auto& entry : list_) {
            if (entry.vendor_id == vendor && entry.product_id == product) return open_path(entry.path);
        }
        return quor::Err{Error::hid_api("no such device")};
    }

  private:
    std::vector<HidDeviceInfo> list_;
    std::map<std::string, std::shared_ptr<FakeDeviceState>> states_;
};

}  // namespace optrik::testing
