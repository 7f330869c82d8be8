/*
 * Turns requests into calls on the display back end and keeps a record of each display made. A
 * request enters through `handle`, which prints it, runs `create`, `remove` or `end`, and answers
 * through the promise it carries. Records outlive their displays, because their number gives the
 * next display its serial. Once the back end is let go, creation yields none and removal does
 * nothing.
 */
#include "panelforge/virtual_display_manager.hpp"

#include <charconv>
#include <cstdio>
#include <iostream>

namespace panelforge {

namespace {

// Only quotes and backslashes are escaped: a"b comes out as "a\"b", with the outer quotes
// included.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

std::string to_debug_string(const VirtualDisplayConfig& c) {
    return "VirtualDisplayConfig { width: " + std::to_string(c.width) +
           ", height: " + std::to_string(c.height) + ", ppi: " + std::to_string(c.ppi) +
           ", hi_dpi: " + (c.hi_dpi ? "true" : "false") +
           ", refresh_rate: " + std::to_string(c.refresh_rate) + ", name: " + quoted(c.name) + " }";
}

std::string to_debug_string(const VirtualDisplayEvent& e) {
    if (const auto* create = std::get_if<VirtualDisplayEvent::CreateDisplay>(&e.value))
        return "CreateDisplay(" + to_debug_string(create->config) + ", Sender { .. })";
    if (const auto* remove = std::get_if<VirtualDisplayEvent::RemoveDisplay>(&e.value))
        return "RemoveDisplay(" + std::to_string(remove->id) + ")";
    return "End";
}

DisplayDescriptor describe_display(const VirtualDisplayConfig& config, std::uint32_t number) {
    DisplayDescriptor d;
    d.name = config.name;
    d.max_pixels_wide = config.width;
    d.max_pixels_high = config.height;
    d.width_millimetres = quor::platform::size_in_millimetres(config.width, config.ppi);
    d.height_millimetres = quor::platform::size_in_millimetres(config.height, config.ppi);
    d.serial_num = number;
    d.product_id = number;
    d.vendor_id = number;
    d.hi_dpi = config.hi_dpi;
    // The shift drops the odd pixel: 1921 wide gives a mode of 960, while `max_pixels_wide` stays
    // 1921.
    d.mode_width = config.hi_dpi ? config.width >> 1 : config.width;
    d.mode_height = config.hi_dpi ? config.height >> 1 : config.height;
    d.refresh_rate = static_cast<double>(config.refresh_rate);
    return d;
}

VirtualDisplayManager::VirtualDisplayManager(std::unique_ptr<quor::platform::VirtualDisplays> backend)
    : backend_(std::move(backend)) {}

std::optional<std::uint32_t> VirtualDisplayManager::create(const VirtualDisplayConfig& config) {
    // Removed displays still count, so numbers are never reused.
    auto descriptor = describe_display(config, static_cast<std::uint32_t>(entries_.size()) + 1);
    quor::platform::VirtualDisplaySpec spec{config.width,  config.height,       config.ppi,
                                            config.hi_dpi, config.refresh_rate, config.name};
    // After `end` there is no back end, so this takes the same path as a refusal. Neither adds an
    // entry, so the next attempt gets the same number again.
    auto id = backend_ ? backend_->create(spec) : std::nullopt;
    if (!id) {
        std::cout << "Display is null" << std::endl;
        return std::nullopt;
    }
    entries_.insert_or_assign(*id, Entry{descriptor, true});
    return id;
}

void VirtualDisplayManager::remove(std::uint32_t id) {
    auto it = entries_.find(id);
    if (it == entries_.end() || !it->second.alive || !backend_) return;
    backend_->remove(id);
    // The entry is marked, not erased: `create` counts the map's size to number displays.
    it->second.alive = false;
}

void VirtualDisplayManager::end() {
    backend_.reset();  // its displays go with it
    for (auto& [id, entry] : entries_) entry.alive = false;
}

bool VirtualDisplayManager::handle(VirtualDisplayEvent event) {
    std::cout << "Received event: " << to_debug_string(event) << std::endl;
    if (auto* create_request = std::get_if<VirtualDisplayEvent::CreateDisplay>(&event.value)) {
        auto id = create(create_request->config);
        // The requester blocks on this promise, so a refusal is answered too, with none.
        create_request->reply->set_value(id);
    } else if (auto* remove_request = std::get_if<VirtualDisplayEvent::RemoveDisplay>(&event.value)) {
        remove(remove_request->id);
    } else {
        // The displays must be gone before `done` is set, since the waiter takes that as proof of
        // it.
        end();
        std::get<VirtualDisplayEvent::End>(event.value).done->set_value();
        return false;
    }
    return true;
}

}  // namespace panelforge
