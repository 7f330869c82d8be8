// The renderer's end of the control app's local socket, free of the engine: the shared inbox and
// write half, and the client thread that connects, checks the server's user and reads messages.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common_brel/channel.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/server_message.hpp"
#include "common_brel/server.hpp"
#include "common_brel/socket_writer.hpp"

namespace quor_tavrik {

/// Messages read by the client threads, in arrival order, not yet handed to the engine. At most
/// max_messages wait: a peer that sends faster than frames take them loses the excess, and an Exit
/// always finds room (one place past the bound).
struct Inbox {
    static constexpr std::size_t max_messages = 256;

    Inbox() : Inbox(common_brel::channel<common_brel::ServerMessage>(max_messages)) {}
    common_brel::Sender<common_brel::ServerMessage> sender;
    common_brel::Receiver<common_brel::ServerMessage> receiver;
    /// Messages lost to a full queue.
    [[nodiscard]] std::uint64_t dropped() const { return receiver.dropped(); }

  private:
    explicit Inbox(std::pair<common_brel::Sender<common_brel::ServerMessage>,
                             common_brel::Receiver<common_brel::ServerMessage>>
                       ends)
        : sender(std::move(ends.first)), receiver(std::move(ends.second)) {}
};

/// The write half of the current connection; absent while disconnected. Also tells whether a client
/// thread runs: there is at most one at a time.
struct StreamSlot {
    std::mutex mutex;
    std::optional<common_brel::SocketWriter> writer;
    std::uint64_t connection = 0;  ///< counts the connections stored: which one the writer belongs to
    bool attempting = false;       ///< a client thread runs (connecting, or reading its connection)
};

/// How long a connect waits for room in a stalled control app's listen queue: less than the 2 s
/// between attempts, so a stalled control app keeps the renderer at one waiting thread.
inline constexpr std::chrono::milliseconds connect_time_out{1000};

/// Where the client connects: the socket file of the given socket name.
using SocketPathSource = std::function<quor::Result<std::string, common_brel::OsError>(std::string_view)>;

/// The control app's socket file by the shared rule. The environment variable QUOR_RUN_USER_ROOT, when
/// set, takes the place of both socket directories (tests serve their own socket there).
[[nodiscard]] quor::Result<std::string, common_brel::OsError> control_socket_path(std::string_view name);

/// One connection attempt, run on its own thread: connect (giving up after connect_time_out), accept only
/// a server of `expected_uid`, store the write half, then read and decode messages into the inbox until
/// the stream ends or a read fails (which leaves the write half in place). The end of the stream queues
/// Exit and clears the write half only while the write half is this connection's: the end of a
/// connection that a newer one has replaced is not the end of the link.
void run_socket_client(const std::shared_ptr<Inbox>& inbox, const std::shared_ptr<StreamSlot>& stream,
                       const SocketPathSource& path, std::uint32_t expected_uid);

/// Unless a client thread still runs, prints "Attempting to connect to UI socket..." and starts one
/// detached client thread for the calling user; false (and nothing printed) when one still runs.
bool attempt_connection(std::shared_ptr<Inbox> inbox, std::shared_ptr<StreamSlot> stream,
                        SocketPathSource path = control_socket_path);

/// Whether a client thread runs.
[[nodiscard]] bool attempt_under_way(StreamSlot& stream);

/// What became of a message handed to the inbox (FirstDropped: the first of a run of losses).
using Queued = common_brel::Sent;

/// Queues one message, or drops it when the queue is full.
Queued queue_message(Inbox& inbox, common_brel::ServerMessage message);

/// Moves every queued message out of the inbox, in arrival order.
[[nodiscard]] std::vector<common_brel::ServerMessage> take_messages(Inbox& inbox);

/// Hands one message's compact JSON to the connection's writer, which never blocks (a message that
/// does not fit in its buffer is lost, like one whose write fails); false when not connected.
bool send_message(StreamSlot& stream, common_brel::ClientMessage message);

/// Sends what the writer still holds, as far as the socket takes it now.
void flush_stream(StreamSlot& stream);

/// Whether a write half is held.
[[nodiscard]] bool is_connected(StreamSlot& stream);

}  // namespace quor_tavrik
