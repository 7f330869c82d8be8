#include "panelforge/virtual_display.hpp"

#include <atomic>
#include <iostream>

#include "panelforge/virtual_display_manager.hpp"
#include "platform/platform.hpp"
#include "platform/spawn.hpp"

namespace panelforge {

namespace {
std::atomic<bool> PERIPHERAL_THREAD{false};  // the manager thread of this process has been started
}

std::string to_debug_string(const VirtualDisplayError& e) {
    return "Custom { kind: Other, error: \"" + e.message + "\" }";
}

VirtualDisplay VirtualDisplay::create() {
    return create([] { return quor::platform::x11_virtual_displays(); });
}

VirtualDisplay VirtualDisplay::create(BackendFactory make_backend) {
    std::cout << "Creating Virtual Display Manager..." << std::endl;
    // Unbounded: requests come from the UI's clicks.
    auto [requests, queue] = common_brel::channel<VirtualDisplayEvent>();
    if (!PERIPHERAL_THREAD.exchange(true)) {
        quor::platform::spawn_detached(
            [own = requests, queue = std::move(queue), make_backend = std::move(make_backend)]() mutable {
                VirtualDisplayManager manager(make_backend());
                // The manager serves for the life of the process: its own sender keeps the queue open.
                while (auto event = queue.recv()) manager.handle(std::move(*event));
            });
    }
    // Unserved, the receiver goes at the end of this call: every send fails.
    return VirtualDisplay(std::move(requests));
}

quor::Result<std::optional<std::uint32_t>, VirtualDisplayError> VirtualDisplay::create_display(
    const VirtualDisplayConfig& config) const {
    auto reply = std::make_shared<std::promise<std::optional<std::uint32_t>>>();
    auto answer = reply->get_future();
    if (!requests_.send(VirtualDisplayEvent{VirtualDisplayEvent::CreateDisplay{config, reply}}))
        return quor::Err{VirtualDisplayError{"Failed to send event"}};
    reply.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return quor::Err{VirtualDisplayError{"Failed to receive response"}};
    }
}

quor::Result<void, VirtualDisplayError> VirtualDisplay::remove_display(std::uint32_t id) const {
    if (!requests_.send(VirtualDisplayEvent{VirtualDisplayEvent::RemoveDisplay{id}}))
        return quor::Err{VirtualDisplayError{"Failed to send event"}};
    return {};
}

}  // namespace panelforge
