// The renderer's end of the control app's local socket, free of the engine: the shared inbox and
// write half, and the client thread that connects, checks the server's user and reads messages.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_brel/data/client_message.hpp"
#include "common_brel/data/server_message.hpp"
#include "common_brel/server.hpp"

namespace quor_tavrik {

/// The writing direction of a connection; owns its own descriptor, closed on destruction.
class SocketWriter {
  public:
    explicit SocketWriter(int fd) : fd_(fd) {}
    SocketWriter(SocketWriter&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    SocketWriter& operator=(SocketWriter&& other) noexcept;
    SocketWriter(const SocketWriter&) = delete;
    SocketWriter& operator=(const SocketWriter&) = delete;
    ~SocketWriter();

    /// Writes all of `bytes`; false when the connection refused them.
    bool write_all(std::string_view bytes);

  private:
    int fd_ = -1;
};

/// Messages read by the client thread, in arrival order, not yet handed to the engine.
struct Inbox {
    std::mutex mutex;
    std::vector<common_brel::ServerMessage> messages;
};

/// The write half of the current connection; absent while disconnected.
struct StreamSlot {
    std::mutex mutex;
    std::optional<SocketWriter> writer;
};

/// Where the client connects: the socket file of the control app's socket name.
using SocketPathSource = std::function<quor::Result<std::string, common_brel::OsError>()>;

/// The control app's socket file by the shared rule. The environment variable QUOR_RUN_USER_ROOT, when
/// set, takes the place of both socket directories (tests serve their own socket there).
[[nodiscard]] quor::Result<std::string, common_brel::OsError> control_socket_path();

/// One connection attempt, run on its own thread: connect, accept only a server of `expected_uid`, store
/// the write half, then read and decode messages into the inbox until the stream ends (which queues Exit
/// and clears the write half) or a read fails (which leaves the write half in place).
void run_socket_client(const std::shared_ptr<Inbox>& inbox, const std::shared_ptr<StreamSlot>& stream,
                       const SocketPathSource& path, std::uint32_t expected_uid);

/// Prints "Attempting to connect to UI socket..." and starts one detached client thread for the
/// calling user.
void attempt_connection(std::shared_ptr<Inbox> inbox, std::shared_ptr<StreamSlot> stream,
                        SocketPathSource path = control_socket_path);

/// Moves every queued message out of the inbox, in arrival order.
[[nodiscard]] std::vector<common_brel::ServerMessage> take_messages(Inbox& inbox);

/// Writes one message's compact JSON with one write-all when connected; false when it was dropped.
bool send_message(StreamSlot& stream, common_brel::ClientMessage message);

/// Whether a write half is held.
[[nodiscard]] bool is_connected(StreamSlot& stream);

}  // namespace quor_tavrik
