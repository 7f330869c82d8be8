// The socket half of the renderer service: the server thread that binds, accepts and reads the
// renderer's connections, and the sends to the newest one.
#include "services/socket_server.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_brel/json.hpp"
#include "common_brel/local_socket.hpp"
#include "common_brel/message_framer.hpp"
#include "common_brel/socket_writer.hpp"
#include "platform/spawn.hpp"
#include "utils/listener_slot.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {

// The service's records keep the service's module as their target, whichever of its files logs.
spdlog::logger& service_log() {
    return *log_target("quor_veldra::services::tavrik_service");
}

std::string os_error_display(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

[[noreturn]] void fatal(const std::string& message) {
    service_log().critical("{}", message);
    std::fputs((message + "\n").c_str(), stderr);
    std::abort();
}

bool is_client_message(std::string_view text) {
    return common_brel::read_client_message(text).has_value();
}

// One accepted connection; its descriptor closes when both the reading loop and the writer slot have
// let go of it.
struct Connection {
    common_brel::SocketWriter out;                         ///< guarded by the writer slot's mutex
    common_brel::MessageFramer framer{is_client_message};  ///< the reading loop's alone
    explicit Connection(common_brel::OwnedFd fd) : out(fd.release()) {}
};

}  // namespace

ServerOptions ServerOptions::from_environment() {
    ServerOptions options;
    options.dirs = common_brel::SocketDirs::from_environment();
    return options;
}

struct TavrikService::SocketState {
    std::mutex writer_mutex;
    std::shared_ptr<Connection> writer;
    ListenerSlot<common_brel::ClientMessage> listener;
    mutable std::mutex file_mutex;
    std::string socket_file;
    std::atomic<std::size_t> open_connections{0};
    // Tells the socket loop that the newest connection has bytes waiting to go.
    common_brel::OwnedFd wake_fd;
    // One thread: sends leave in the order they were made and never interleave.
    std::unique_ptr<QThreadPool> send_pool;

    // Why the server cannot start, for a page that registers later; guarded by failure_mutex, which
    // also keeps a report and a registration from both delivering the same reason.
    std::mutex failure_mutex;
    std::string standing_failure;
    ListenerSlot<std::string> failures;

    void report(common_brel::ClientMessage m) const { listener.send(std::move(m)); }
    void report_failure(std::string text) {
        std::lock_guard lock(failure_mutex);
        standing_failure = text;
        failures.send(std::move(text));
    }
    void clear_failure() {
        std::lock_guard lock(failure_mutex);
        standing_failure.clear();
    }
    void wake() const {
        const std::uint64_t one = 1;
        (void)!::write(wake_fd.get(), &one, sizeof one);
    }
};

std::shared_ptr<TavrikService::SocketState> make_socket_state() {
    auto state = std::make_shared<TavrikService::SocketState>();
    state->send_pool = std::make_unique<QThreadPool>();
    state->send_pool->setMaxThreadCount(1);
    state->send_pool->setExpiryTimeout(-1);
    return state;
}

bool claim_single_instance(const ServerOptions& options) {
    auto held = common_brel::hold_instance_lock(options.dirs);
    if (held) return true;
    if (held.error().code != EWOULDBLOCK) {
        service_log().warn("Could not take the instance lock: {}", held.error().message);
        return true;
    }
    const std::string text = "QuorVeldra is already running";
    service_log().error("{}", text);
    std::fputs((text + "\n").c_str(), stderr);
    return false;
}

namespace {

using State = TavrikService::SocketState;

// Takes the instance lock, removes a stale socket file and binds and listens on the socket file; the
// reason when it cannot.
quor::Result<common_brel::OwnedFd, std::string> bind_server(const ServerOptions& options, State& state) {
    using Failed = quor::Err<std::string>;
    // The socket is another control app's while it holds the lock; not even a stale file is ours.
    if (auto held = common_brel::hold_instance_lock(options.dirs); !held) {
        if (held.error().code == EWOULDBLOCK) return Failed{"QuorVeldra is already running"};
        return Failed{held.error().message};
    }
    (void)common_brel::reset_socket(options.dirs);
    auto name = common_brel::socket_name();
    if (!name) return Failed{name.error().message};
    auto path = common_brel::socket_path(*name, options.dirs);
    if (!path) return Failed{path.error().message};
    auto addr = common_brel::unix_address(*path);
    if (!addr) return Failed{"socket path too long: " + *path};
    common_brel::OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return Failed{os_error_display(errno)};
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
        const int code = errno;
        return Failed{"bind " + *path + ": " + os_error_display(code)};
    }
    // Only our own user may connect; the peer check at accept covers the moment before this.
    ::chmod(path->c_str(), 0600);
    if (::listen(fd.get(), 16) != 0) {
        const int code = errno;
        return Failed{"listen " + *path + ": " + os_error_display(code)};
    }
    {
        std::lock_guard lock(state.file_mutex);
        state.socket_file = *path;
    }
    service_log().info("Started Server");
    return fd;
}

std::string seconds_text(std::chrono::milliseconds wait) {
    return fmt::format("{:g} s", static_cast<double>(wait.count()) / 1000.0);
}

// Binds the server, and after a failure again, each wait twice the one before up to the limit: a
// failure that lasts costs a line and a page report per new reason, not one per attempt.
class Binder {
  public:
    explicit Binder(ServerOptions options) : options_(std::move(options)), wait_(options_.bind_retry) {}

    // A socket that listens, or none with the next attempt planned.
    common_brel::OwnedFd attempt(State& state) {
        auto bound = bind_server(options_, state);
        if (bound) {
            state.clear_failure();
            return std::move(*bound);
        }
        if (bound.error() != reason_) {
            reason_ = bound.error();
            service_log().error("Failed to start the socket server: {}", reason_);
            state.report_failure("Failed to start the socket server: " + reason_);
        }
        if (failures_++ > 0) wait_ = std::min(wait_ * 2, options_.bind_retry_max);
        if (wait_ != logged_wait_) {
            logged_wait_ = wait_;
            service_log().info("Trying to start the socket server again in {}", seconds_text(wait_));
        }
        next_ = std::chrono::steady_clock::now() + wait_;
        return {};
    }
    [[nodiscard]] bool due() const { return std::chrono::steady_clock::now() >= next_; }
    // What poll may wait for before the next attempt, in milliseconds.
    [[nodiscard]] int timeout() const {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(next_ - std::chrono::steady_clock::now());
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

  private:
    ServerOptions options_;
    std::chrono::milliseconds wait_;
    std::chrono::milliseconds logged_wait_{0};
    std::size_t failures_ = 0;
    std::string reason_;
    std::chrono::steady_clock::time_point next_{};
};

// Accepts one waiting connection: checks its user, makes it the newest, reports Connected.
void accept_one(int listen_fd, State& state, std::vector<std::shared_ptr<Connection>>& conns) {
    common_brel::OwnedFd fd(::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC));
    if (!fd.valid()) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            service_log().error("There was an error with an incoming connection: {}",
                                os_error_display(errno));
        }
        return;
    }
    // Only our own user may command the renderer through us.
    auto uid = common_brel::peer_uid(fd.get());
    if (!uid) {
        service_log().error("There was an error with an incoming connection: {}",
                            os_error_display(uid.error().code));
        return;
    }
    if (*uid != ::geteuid()) {
        service_log().error("Refused a connection from user id {}", *uid);
        return;
    }
    service_log().info("Got a connection");
    auto conn = std::make_shared<Connection>(std::move(fd));
    {
        // Stored before Connected goes out, so a send made in answer reaches this connection. Every
        // operation under this lock returns at once, whatever the older peer does.
        std::lock_guard lock(state.writer_mutex);
        if (state.writer) state.writer->out.shutdown_write();
        state.writer = conn;
    }
    conns.push_back(conn);
    if (conns.size() > TavrikService::max_connections) {
        // The oldest has been shut for writing since a newer one came; it is no longer read either.
        conns.erase(conns.begin());
        service_log().info("Closed the oldest connection");
    }
    state.open_connections = conns.size();
    state.report(common_brel::ClientMessage::Connected);
}

// Reads once from a connection whose socket is ready; false when that connection's reading ended.
bool read_one(Connection& conn, State& state) {
    auto read = common_brel::read_framed(conn.out.fd(), conn.framer, MSG_DONTWAIT);
    if (!read) {
        service_log().error("Socket read error: {}", common_brel::to_debug_string(read.error()));
        return false;
    }
    if (read->ended) {
        state.report(common_brel::ClientMessage::Disconnected);
        service_log().info("Connection closed by peer.");
        return false;
    }
    for (const auto& text : read->texts) {
        auto message = common_brel::read_client_message(text);
        // The server makes Connected and Disconnected itself; from the wire they mean nothing.
        if (!message || *message == common_brel::ClientMessage::Connected ||
            *message == common_brel::ClientMessage::Disconnected) {
            service_log().info("Got invalid message");
            continue;
        }
        state.report(*message);
    }
    if (read->overflowed) service_log().info("Got invalid message");
    return true;
}

// The socket's one thread: binds (again after a failure), accepts, reads every open connection and
// sends what the newest connection's writer still holds, all without blocking on any peer.
void socket_loop(common_brel::OwnedFd listen_fd, std::shared_ptr<State> state, Binder binder) {
    std::vector<std::shared_ptr<Connection>> conns;  // oldest first
    std::vector<pollfd> fds;
    for (;;) {
        std::shared_ptr<Connection> waiting;
        {
            std::lock_guard lock(state->writer_mutex);
            if (state->writer && state->writer->out.pending() > 0) waiting = state->writer;
        }
        fds.clear();
        fds.push_back({state->wake_fd.get(), POLLIN, 0});
        fds.push_back({listen_fd.get(), POLLIN, 0});  // ignored by poll while negative
        fds.push_back({waiting ? waiting->out.fd() : -1, POLLOUT, 0});
        for (const auto& c : conns) fds.push_back({c->out.fd(), POLLIN, 0});
        const int timeout = listen_fd.valid() ? -1 : binder.timeout();
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            fatal("The socket server's poll failed: " + os_error_display(errno));
        }
        if (!listen_fd.valid() && binder.due()) listen_fd = binder.attempt(*state);
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(state->wake_fd.get(), &count, sizeof count);
        }
        if (fds[2].revents != 0) {
            std::lock_guard lock(state->writer_mutex);
            if (auto sent = waiting->out.flush(); !sent) {
                service_log().error("Error sending event: {}", os_error_display(sent.error().code));
            }
        }
        // Read before accepting, so the indices still match the connections polled.
        std::vector<std::shared_ptr<Connection>> still_read;
        for (std::size_t i = 0; i < conns.size(); ++i) {
            if (fds[3 + i].revents == 0 || read_one(*conns[i], *state)) still_read.push_back(conns[i]);
        }
        conns = std::move(still_read);
        state->open_connections = conns.size();
        if (fds[1].revents != 0) accept_one(listen_fd.get(), *state, conns);
    }
}

}  // namespace

void TavrikService::set_listener(common_brel::Sender<common_brel::ClientMessage> listener,
                                 std::optional<common_brel::Sender<std::string>> failures) {
    socket_->listener.set(std::move(listener));
    if (failures) {
        std::lock_guard lock(socket_->failure_mutex);
        socket_->failures.set(std::move(*failures));
        if (!socket_->standing_failure.empty()) socket_->failures.send(socket_->standing_failure);
    }
    if (server_started_) return;
    server_started_ = true;

    socket_->wake_fd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!socket_->wake_fd.valid())
        fatal("Failed to create the socket server's wake-up: " + os_error_display(errno));
    // A failed bind is reported and tried again by the loop; the app goes on without the renderer link.
    Binder binder(options_);
    auto fd = binder.attempt(*socket_);
    quor::platform::spawn_detached(
        [fd = std::move(fd), socket = socket_, binder = std::move(binder)]() mutable {
            socket_loop(std::move(fd), socket, std::move(binder));
        });
}

void TavrikService::remove_listener() {
    socket_->listener.clear();
    socket_->failures.clear();
}

bool TavrikService::has_listener() const {
    return socket_->listener.has();
}

std::string TavrikService::socket_file() const {
    std::lock_guard lock(socket_->file_mutex);
    return socket_->socket_file;
}

void TavrikService::remove_socket_file() {
    std::lock_guard lock(socket_->file_mutex);
    if (socket_->socket_file.empty()) return;
    ::unlink(socket_->socket_file.c_str());
    socket_->socket_file.clear();
}

TavrikService::LinkCounters TavrikService::link_counters() const {
    LinkCounters counters;
    counters.open_connections = socket_->open_connections;
    std::lock_guard lock(socket_->writer_mutex);
    if (socket_->writer) {
        counters.pending = socket_->writer->out.pending();
        counters.dropped = socket_->writer->out.dropped();
    }
    return counters;
}

QFuture<SendResult> TavrikService::send_event(common_brel::ServerMessage message) {
    auto state = socket_;
    return QtConcurrent::run(state->send_pool.get(), [state, message = std::move(message)]() -> SendResult {
        bool waiting = false;
        {
            std::lock_guard lock(state->writer_mutex);
            if (!state->writer) return quor::Err{SendError{"Sender is not available"}};
            // Never waits: a message the peer has no room for is dropped with the error logged.
            if (auto sent = state->writer->out.write(common_brel::to_json(message)); !sent) {
                service_log().error("Error sending event: {}", os_error_display(sent.error().code));
            }
            waiting = state->writer->out.pending() > 0;
        }
        if (waiting) state->wake();
        return {};
    });
}

void TavrikService::send_event_spawn(common_brel::ServerMessage message) {
    auto future = send_event(std::move(message));
    // The watcher lives on the send thread's side: no UI context is needed to log the failure.
    auto state = socket_;
    [[maybe_unused]] auto watcher = QtConcurrent::run(state->send_pool.get(), [future]() mutable {
        auto result = future.result();
        if (!result) service_log().error("Error sending event: {}", result.error().message);
    });
}

}  // namespace quor_veldra
