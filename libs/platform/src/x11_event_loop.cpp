/*
 * Passes the queued xcb events to the handler, then sleeps in poll on the X socket and on a pipe
 * that stop writes to, so that the thread leaves and can be joined.
 */
#include "x11_event_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace quor::platform::x11 {

bool EventLoop::start(xcb_connection_t* connection, Handler handle) {
    if (thread_.joinable()) return false;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    // Set before the thread exists, since run reads both without a lock.
    conn_ = connection;
    handle_ = std::move(handle);
    thread_ = std::thread([this] { run(); });
    return true;
}

void EventLoop::stop() {
    if (!thread_.joinable()) return;
    const char byte = 1;
    [[maybe_unused]] const auto n = write(wake_[1], &byte, 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    wake_[0] = wake_[1] = -1;
}

void EventLoop::run() {
    for (;;) {
        // Events xcb has already read sit in its queue and do not make the socket readable.
        while (auto* ev = xcb_poll_for_event(conn_)) {
            handle_(ev);
            std::free(ev);
        }
        // The thread ends here by itself, but it stays joinable, so stop is still needed before
        // another start.
        if (xcb_connection_has_error(conn_)) return;
        pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
    }
}

}  // namespace quor::platform::x11
