#include "panelforge/virtual_display.hpp"

#include <atomic>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>

#include "panelforge/virtual_display_manager.hpp"
#include "platform/platform.hpp"
#include "platform/spawn.hpp"

namespace panelforge {

namespace {
std::atomic<bool> PERIPHERAL_THREAD{false};  // the manager thread of this process has been started

// The manager's own way in, for its end. It keeps the request channel open for the life of the
// process; never destroyed, so no exit path wakes the manager from a static destructor.
struct ManagerLine {
    std::mutex mutex;
    std::optional<common_brel::Sender<VirtualDisplayEvent>> requests;
};
ManagerLine& manager_line() {
    static auto* line = new ManagerLine;
    return *line;
}
}  // namespace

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
        {
            auto& line = manager_line();
            const std::lock_guard lock(line.mutex);
            line.requests = requests;
        }
        quor::platform::spawn_detached(
            [queue = std::move(queue), make_backend = std::move(make_backend)]() mutable {
                VirtualDisplayManager manager(make_backend());
                while (auto event = queue.recv()) {
                    // Closed before the end is answered, so a request sent once the end is seen
                    // fails to send instead of waiting on an answer that never comes.
                    if (std::holds_alternative<VirtualDisplayEvent::End>(event->value)) queue.close();
                    if (!manager.handle(std::move(*event))) break;
                }
                queue.close();  // later requests fail at once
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

bool VirtualDisplay::end_manager(std::chrono::milliseconds limit) {
    std::optional<common_brel::Sender<VirtualDisplayEvent>> requests;
    {
        auto& line = manager_line();
        const std::lock_guard lock(line.mutex);
        requests.swap(line.requests);
    }
    if (!requests) return true;
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    if (!requests->send(VirtualDisplayEvent{VirtualDisplayEvent::End{std::move(done)}})) return true;
    return ended.wait_for(limit) == std::future_status::ready;
}

quor::Result<void, VirtualDisplayError> VirtualDisplay::remove_display(std::uint32_t id) const {
    if (!requests_.send(VirtualDisplayEvent{VirtualDisplayEvent::RemoveDisplay{id}}))
        return quor::Err{VirtualDisplayError{"Failed to send event"}};
    return {};
}

}  // namespace panelforge
