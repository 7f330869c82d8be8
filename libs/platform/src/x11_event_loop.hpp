// A thread that reads the events of one xcb connection until it is told to stop.
#pragma once

#include <xcb/xcb.h>

#include <functional>
#include <thread>

namespace quor::platform::x11 {

/// Runs `handle` for every event of the connection on its own thread. `handle` gets the next
/// queued event too (or null), for pairs of events that belong together.
class EventLoop {
  public:
    using Handler = std::function<void(xcb_generic_event_t* event)>;

    EventLoop() = default;
    ~EventLoop() { stop(); }
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    /// Starts the thread; false when the wake-up pipe cannot be made.
    bool start(xcb_connection_t* connection, Handler handle);
    /// Stops the thread and waits for it; no handler runs after this returns.
    void stop();
    [[nodiscard]] bool running() const { return thread_.joinable(); }

  private:
    void run();

    xcb_connection_t* conn_ = nullptr;
    Handler handle_;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace quor::platform::x11
