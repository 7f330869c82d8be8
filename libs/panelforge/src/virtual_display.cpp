#include "panelforge/virtual_display.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <mutex>

#include "panelforge/virtual_display_manager.hpp"
#include "platform/platform.hpp"
#include "platform/spawn.hpp"

namespace panelforge {

namespace detail {
// The request channel; `served` is false when no manager reads it (or it has ended).
struct RequestQueue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<VirtualDisplayEvent> events;
    bool served = false;

    bool send(VirtualDisplayEvent e) {
        {
            std::lock_guard lock(mutex);
            if (!served) return false;
            events.push_back(std::move(e));
        }
        ready.notify_one();
        return true;
    }
    VirtualDisplayEvent next() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !events.empty(); });
        auto e = std::move(events.front());
        events.pop_front();
        return e;
    }
    void stop_serving() {
        std::lock_guard lock(mutex);
        served = false;
        events.clear();  // pending replies break: their waiters see "Failed to receive response"
    }
};
}  // namespace detail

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
    auto queue = std::make_shared<detail::RequestQueue>();
    if (!PERIPHERAL_THREAD.exchange(true)) {
        queue->served = true;
        quor::platform::spawn_detached([queue, make_backend = std::move(make_backend)] {
            VirtualDisplayManager manager(make_backend());
            // The manager serves for the life of the process; its queue is never closed.
            while (true) manager.handle(queue->next());
        });
    }
    return VirtualDisplay(queue);
}

quor::Result<std::optional<std::uint32_t>, VirtualDisplayError> VirtualDisplay::create_display(
    const VirtualDisplayConfig& config) const {
    auto reply = std::make_shared<std::promise<std::optional<std::uint32_t>>>();
    auto answer = reply->get_future();
    if (!queue_->send(VirtualDisplayEvent{VirtualDisplayEvent::CreateDisplay{config, reply}}))
        return quor::Err{VirtualDisplayError{"Failed to send event"}};
    reply.reset();
    try {
        return answer.get();
    } catch (const std::future_error&) {
        return quor::Err{VirtualDisplayError{"Failed to receive response"}};
    }
}

quor::Result<void, VirtualDisplayError> VirtualDisplay::remove_display(std::uint32_t id) const {
    if (!queue_->send(VirtualDisplayEvent{VirtualDisplayEvent::RemoveDisplay{id}}))
        return quor::Err{VirtualDisplayError{"Failed to send event"}};
    return {};
}

}  // namespace panelforge
