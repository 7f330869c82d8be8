// Connecting to the control app, checking who serves the socket, and reading its messages.
#include "threads/ui_socket.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common_brel/json.hpp"
#include "common_brel/local_socket.hpp"
#include "common_brel/message_framer.hpp"
#include "output.hpp"
#include "platform/spawn.hpp"

namespace quor_tavrik {
namespace {

std::string some(const common_brel::OsError& e) {
    return "Some(" + common_brel::to_debug_string(e) + ")";
}

// Connects to the socket file and refuses a server that runs as another user: the file may sit in
// /tmp, where anyone could have put a listener.
quor::Result<common_brel::OwnedFd, common_brel::OsError> connect_checked(const std::string& path,
                                                                         std::uint32_t expected_uid) {
    auto sock = common_brel::connect_unix(path, connect_time_out);
    if (!sock) {
        return quor::Err{std::move(sock).error()};
    }
    // The user is asked of the connected socket, not of the file, so the answer concerns the very
    // server that will be talked to.
    auto uid = common_brel::peer_uid(sock->get());
    if (!uid) {
        return quor::Err{std::move(uid).error()};
    }
    // With a server of user 1001 and a renderer of user 1000, the attempt ends with EACCES and
    // "socket is served by user 1001, not by user 1000".
    if (*uid != expected_uid) {
        return quor::Err{common_brel::OsError{EACCES, "socket is served by user " + std::to_string(*uid) +
                                                          ", not by user " + std::to_string(expected_uid)}};
    }
    return sock;
}

}  // namespace

quor::Result<std::string, common_brel::OsError> control_socket_path(std::string_view name) {
    return common_brel::socket_path(name, common_brel::SocketDirs::from_environment());
}

// Stays in this function for the whole life of the connection, not just for the connect. Failures
// are only printed; the caller learns of success through the write half in the StreamSlot.
void run_socket_client(const std::shared_ptr<Inbox>& inbox, const std::shared_ptr<StreamSlot>& stream,
                       const SocketPathSource& path, std::uint32_t expected_uid) {
    auto name = common_brel::socket_name();
    if (!name) {
        print_line("Failed to get socket name: " + some(name.error()));
        return;
    }
    // The path rule's failures fail the connect.
    auto file = path(*name);
    if (!file) {
        print_line("Failed to connect to socket: " + some(file.error()));
        return;
    }
    auto reader = connect_checked(*file, expected_uid);
    if (!reader) {
        print_line("Failed to connect to socket: " + some(reader.error()));
        return;
    }
    // The writer gets a duplicate descriptor, so reader and writer each own one and can close it
    // at different times. The duplicate is marked close-on-exec in the same call, which keeps it
    // out of programs started from another thread.
    const int write_fd = ::fcntl(reader->get(), F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) {
        print_line("Failed to connect to socket: " + some(common_brel::os_error(errno)));
        return;
    }
    std::uint64_t connection = 0;
    {
        // Writer and connection number change under one lock, so the number always tells whose
        // writer is stored. The first connection gets 1. From here on is_connected answers true.
        const std::lock_guard lock(stream->mutex);
        stream->writer.emplace(write_fd);
        connection = ++stream->connection;
    }
    print_line("Successfully connected to UI socket.");

    common_brel::MessageFramer framer(
        [](std::string_view text) { return common_brel::read_server_message(text).has_value(); });
    // What one read brought: an overflow is said before the messages of that read.
    const auto take = [&inbox](const common_brel::FramedRead& read) {
        if (read.overflowed) {
            print_line("Got invalid message");
        }
        for (const std::string& text : read.texts) {
            auto message = common_brel::read_server_message(text);
            // A text that does not decode is skipped alone; the others from the same read are
            // still handled.
            if (!message) {
                print_line("Got invalid message");
                continue;
            }
            // Printed before queueing, because the next statement moves the message away.
            print_line("Got message: " + common_brel::to_debug_string(*message));
            // Only the first loss of a run is reported, so a flood of messages does not become a
            // flood of output.
            if (queue_message(*inbox, std::move(message).value()) == Queued::FirstDropped) {
                print_line("Message queue full, dropping messages");
            }
        }
    };
    auto ended = common_brel::read_framed_until_end(reader->get(), framer, take);
    if (!ended) {
        print_line("Failed to read from socket: " + some(ended.error()));
        return;
    }
    bool current = false;
    {
        const std::lock_guard lock(stream->mutex);
        // If this connection was stored as 1 and the slot now says 2, the writer belongs to the
        // newer one and is left alone.
        current = stream->connection == connection;
        if (current) stream->writer.reset();
    }
    // Queued after the stream's lock is released, so the two shared objects are not held together.
    if (current) (void)queue_message(*inbox, common_brel::ServerMessage{common_brel::ServerMessage::Exit{}});
}

bool attempt_connection(std::shared_ptr<Inbox> inbox, std::shared_ptr<StreamSlot> stream,
                        SocketPathSource path) {
    {
        // Test and set happen under one lock, so two callers cannot both start a thread.
        const std::lock_guard lock(stream->mutex);
        if (stream->attempting) return false;
        stream->attempting = true;
    }
    print_line("Attempting to connect to UI socket...");
    const auto uid = static_cast<std::uint32_t>(::getuid());
    // The thread is detached and can outlast its caller. It therefore owns its shares of the inbox
    // and the slot, and a path source of its own.
    quor::platform::spawn_detached(
        [inbox = std::move(inbox), stream = std::move(stream), path = std::move(path), uid] {
            run_socket_client(inbox, stream, path, uid);
            const std::lock_guard lock(stream->mutex);
            // Cleared only when run_socket_client has returned, so no new attempt starts while a
            // connection is still being read.
            stream->attempting = false;
        });
    return true;
}

bool attempt_under_way(StreamSlot& stream) {
    const std::lock_guard lock(stream.mutex);
    return stream.attempting;
}

Queued queue_message(Inbox& inbox, common_brel::ServerMessage message) {
    // Read before the message is moved into the offer. With 256 messages waiting, a Ping is
    // dropped while an Exit still takes place 257.
    const bool exit = message.is<common_brel::ServerMessage::Exit>();
    return inbox.sender.offer(std::move(message),
                              exit ? common_brel::Room::OnePastBound : common_brel::Room::WithinBound);
}

std::vector<common_brel::ServerMessage> take_messages(Inbox& inbox) {
    return inbox.receiver.take_all();
}

bool send_message(StreamSlot& stream, common_brel::ClientMessage message) {
    // The lock is held during the write, so the client thread cannot destroy the writer in the
    // middle of it. The result true means that a writer was there, not that the bytes were sent.
    const std::lock_guard lock(stream.mutex);
    if (!stream.writer) {
        return false;
    }
    // A refused or failed write loses the message; the connection's end shows up on the reading side.
    (void)stream.writer->write(common_brel::to_json(message));
    return true;
}

void flush_stream(StreamSlot& stream) {
    const std::lock_guard lock(stream.mutex);
    if (stream.writer) (void)stream.writer->flush();
}

bool is_connected(StreamSlot& stream) {
    // The answer may be out of date as soon as the lock is released, which is why send_message and
    // flush_stream look at the writer again under their own lock.
    const std::lock_guard lock(stream.mutex);
    return stream.writer.has_value();
}

}  // namespace quor_tavrik
