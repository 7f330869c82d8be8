#include "services/tavrik_service.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common_brel/json.hpp"
#include "common_brel/message_framer.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {

std::string os_error_display(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_debug(int code) {
    return common_brel::to_debug_string(common_brel::OsError{code, std::strerror(code)});
}

[[noreturn]] void fatal(const std::string& message) {
    log().critical("{}", message);
    std::fputs((message + "\n").c_str(), stderr);
    std::abort();
}

// One accepted connection; the fd closes when both its reader and the writer slot let go of it.
struct Connection {
    int fd = -1;
    explicit Connection(int f) : fd(f) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { ::close(fd); }
    void shutdown_write() const { ::shutdown(fd, SHUT_WR); }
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
    std::mutex listener_mutex;
    std::optional<Sender<common_brel::ClientMessage>> listener;
    std::string socket_file;
    // One thread: sends leave in the order they were made and never interleave.
    std::unique_ptr<QThreadPool> send_pool;

    void report(common_brel::ClientMessage m) {
        std::lock_guard lock(listener_mutex);
        if (listener) listener->send(m);
    }
};

TavrikService::TavrikService(std::string renderer_path, ServerOptions options)
    : sidecar(std::move(renderer_path)),
      options_(std::move(options)),
      socket_(std::make_shared<SocketState>()) {
    socket_->send_pool = std::make_unique<QThreadPool>();
    socket_->send_pool->setMaxThreadCount(1);
    socket_->send_pool->setExpiryTimeout(-1);
}

void TavrikService::start_tavrik(const common_brel::CliArgs& args, std::optional<LaunchErrorSender> errors) {
    if (sidecar.running()) {
        log().info("Tavrik is already running");
        return;
    }
    std::vector<std::string> arguments{"--", "--json", common_brel::to_json(args)};
    if (!sidecar.run(std::move(arguments), std::move(errors))) log().info("Tavrik is already running");
}

namespace {

void read_connection(std::shared_ptr<Connection> conn, std::shared_ptr<TavrikService::SocketState> state) {
    char buffer[1024];
    common_brel::MessageFramer framer;
    while (true) {
        ssize_t n = ::read(conn->fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            log().error("Socket read error: {}", os_error_debug(errno));
            return;
        }
        if (n == 0) {
            state->report(common_brel::ClientMessage::Disconnected);
            log().info("Connection closed by peer.");
            return;
        }
        for (const auto& text : framer.push(std::string_view(buffer, static_cast<std::size_t>(n)))) {
            auto message = common_brel::read_client_message(text);
            if (!message) {
                log().info("Got invalid message");
                continue;
            }
            state->report(*message);
        }
        if (framer.overflowed()) log().info("Got invalid message");
    }
}

void accept_loop(int listen_fd, std::shared_ptr<TavrikService::SocketState> state) {
    const uid_t own_uid = ::geteuid();
    while (true) {
        int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) continue;
            log().error("There was an error with an incoming connection: {}", os_error_display(errno));
            if (errno == EBADF || errno == EINVAL) return;
            continue;
        }
        // Only our own user may command the renderer through us.
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            log().error("There was an error with an incoming connection: {}", os_error_display(errno));
            ::close(fd);
            continue;
        }
        if (cred.uid != own_uid) {
            log().error("Refused a connection from user id {}", cred.uid);
            ::close(fd);
            continue;
        }
        log().info("Got a connection");
        auto conn = std::make_shared<Connection>(fd);
        {
            // Stored before Connected goes out, so a send made in answer reaches this connection.
            std::lock_guard lock(state->writer_mutex);
            if (state->writer) state->writer->shutdown_write();
            state->writer = conn;
        }
        state->report(common_brel::ClientMessage::Connected);
        std::thread(read_connection, conn, state).detach();
    }
}

}  // namespace

void TavrikService::set_listener(Sender<common_brel::ClientMessage> listener) {
    {
        std::lock_guard lock(socket_->listener_mutex);
        socket_->listener = std::move(listener);
    }
    if (server_started_) return;
    server_started_ = true;

    (void)common_brel::reset_socket(options_.dirs);
    auto name = common_brel::socket_name();
    if (!name) fatal("No socket name: " + name.error().message);
    auto path = common_brel::socket_path(*name, options_.dirs);
    if (!path) fatal("No socket path: " + path.error().message);

    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fatal("Failed to create the socket: " + os_error_display(errno));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path->size() >= sizeof addr.sun_path) fatal("Socket path too long: " + *path);
    std::memcpy(addr.sun_path, path->c_str(), path->size() + 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        fatal("Failed to bind the socket " + *path + ": " + os_error_display(errno));
    // Only our own user may connect; the peer check at accept covers the moment before this.
    ::chmod(path->c_str(), 0600);
    if (::listen(fd, 16) != 0) fatal("Failed to listen on the socket: " + os_error_display(errno));
    socket_->socket_file = *path;

    log().info("Started Server");
    std::thread(accept_loop, fd, socket_).detach();
}

void TavrikService::remove_listener() {
    std::optional<Sender<common_brel::ClientMessage>> old;
    std::lock_guard lock(socket_->listener_mutex);
    old = std::move(socket_->listener);
    socket_->listener.reset();
}

std::string TavrikService::socket_file() const {
    return socket_->socket_file;
}

QFuture<SendResult> TavrikService::send_event(common_brel::ServerMessage message) {
    auto state = socket_;
    return QtConcurrent::run(state->send_pool.get(), [state, message = std::move(message)]() -> SendResult {
        std::lock_guard lock(state->writer_mutex);
        if (!state->writer) return quor::Err{SendError{"Sender is not available"}};
        std::string text = common_brel::to_json(message);
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::send(state->writer->fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                log().error("Error sending event: {}", os_error_display(errno));
                break;
            }
            if (n == 0) {
                log().error("Error sending event: failed to write whole buffer");
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        return {};
    });
}

void TavrikService::send_event_spawn(common_brel::ServerMessage message) {
    auto future = send_event(std::move(message));
    // The watcher lives on the send thread's side: no UI context is needed to log the failure.
    auto state = socket_;
    [[maybe_unused]] auto watcher = QtConcurrent::run(state->send_pool.get(), [future]() mutable {
        auto result = future.result();
        if (!result) log().error("Error sending event: {}", result.error().message);
    });
}

}  // namespace quor_veldra
