// The renderer service: starts and stops the renderer (through its supervisor) and runs the local
// socket server through which the pages command the running renderer.
#pragma once

#include <QFuture>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common_brel/channel.hpp"
#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/server_message.hpp"
#include "common_brel/server.hpp"
#include "platform/result.hpp"
#include "utils/side_car_process.hpp"

class QThreadPool;

namespace quor_veldra {

/// Where the socket server binds; tests point it at a folder of their own.
struct ServerOptions {
    common_brel::SocketDirs dirs = common_brel::SocketDirs::system();
    /// Pause after the first failure to bind; it doubles after each further one, up to `bind_retry_max`.
    std::chrono::milliseconds bind_retry{2000};
    std::chrono::milliseconds bind_retry_max{60000};

    /// The system's folders, with the run folder moved by QUOR_RUN_USER_ROOT when it is set (the
    /// renderer honours the same variable, so tests of both ends meet in their own folder).
    [[nodiscard]] static ServerOptions from_environment();
};

/// Why a control message could not be sent.
struct SendError {
    std::string message;  ///< "Sender is not available"
};

/// The outcome of one send.
using SendResult = quor::Result<void, SendError>;

/// Makes this process the user's one control app before anything touches the socket: false, with
/// "QuorVeldra is already running" logged and on standard error, when another one holds the lock
/// beside the socket file. A lock that cannot be taken for another reason is logged; the server then
/// takes it before it binds.
[[nodiscard]] bool claim_single_instance(const ServerOptions& options = ServerOptions::from_environment());

/// The renderer service. Copies share the supervisor, the socket's slots and the send queue.
class TavrikService {
  public:
    explicit TavrikService(std::string renderer_path,
                           ServerOptions options = ServerOptions::from_environment());

    /// The service for the packed renderer of the running bundle.
    [[nodiscard]] static TavrikService create(std::string renderer_path) {
        return TavrikService(std::move(renderer_path));
    }

    /// The renderer's supervisor: `sidecar.stop()` kills it, `sidecar.running()` asks after it.
    SidecarProcess sidecar;

    /// Starts the renderer with "--", "--json" and the JSON text of `args`, unless one is starting or
    /// running ("Tavrik is already running" then). Launch failures go to `errors`.
    void start_tavrik(const common_brel::CliArgs& args, std::optional<LaunchErrorSender> errors);

    /// Makes `listener` the receiver of the renderer's messages (and of Connected/Disconnected);
    /// the first call starts the socket server. `failures` gets the text of each new reason why the
    /// server cannot start ("Failed to start the socket server: ..."), the one standing at once.
    void set_listener(common_brel::Sender<common_brel::ClientMessage> listener,
                      std::optional<common_brel::Sender<std::string>> failures = std::nullopt);
    /// Drops the registered listeners.
    void remove_listener();
    /// Whether a page is registered as the listener.
    [[nodiscard]] bool has_listener() const;

    /// Sends one message to the newest connection, off the calling thread, one send at a time.
    /// Completes with "Sender is not available" before any connection; a failed write is logged
    /// ("Error sending event: ...") and still completes with success.
    [[nodiscard]] QFuture<SendResult> send_event(common_brel::ServerMessage message);
    /// Sends and logs a failure; returns at once.
    void send_event_spawn(common_brel::ServerMessage message);

    /// The socket file the server bound ("" until it has).
    [[nodiscard]] std::string socket_file() const;
    /// At the end of the process: removes the socket file this server bound, so nothing of it is
    /// left behind. Only this process can have bound it while it holds the instance lock.
    void remove_socket_file();

    /// What the socket half holds now, for tests: connections being read (at most
    /// max_connections), and the newest connection's bytes waiting for its peer and messages dropped.
    struct LinkCounters {
        std::size_t open_connections = 0;
        std::size_t pending = 0;
        std::uint64_t dropped = 0;
    };
    [[nodiscard]] LinkCounters link_counters() const;
    /// Connections read at once: the newest and a few older ones that may still report their end.
    static constexpr std::size_t max_connections = 4;
    [[nodiscard]] bool server_started() const { return server_started_; }

    struct SocketState;

  private:
    ServerOptions options_;
    std::shared_ptr<SocketState> socket_;
    bool server_started_ = false;
};

}  // namespace quor_veldra
