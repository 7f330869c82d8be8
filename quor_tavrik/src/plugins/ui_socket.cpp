// Connecting to the control app, checking who serves the socket, and reading its messages.
#include "plugins/ui_socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "common_brel/json.hpp"
#include "common_brel/message_framer.hpp"
#include "data/utils.hpp"

namespace quor_tavrik {
namespace {

// Runs the client side of a Unix socket on a detached thread and shares it with the engine through
// two mutex-guarded objects. An attempt finds the socket path, connects, compares the server's
// user id with the expected one and only then publishes a write half in the StreamSlot. The thread
// goes on reading, framing and decoding messages into the Inbox, which the engine side empties
// with take_messages. Replies go the other way through send_message, on a duplicate descriptor, so
// each direction closes its own.
common_brel::OsError os_error(int code) {
    return {code, std::strerror(code)};
}

std::string some(const common_brel::OsError& e) {
    return "Some(" + common_brel::to_debug_string(e) + ")";
}

// Closes its descriptor on every way out of a scope unless release has taken it; -1 means nothing
// is owned. Copying is forbidden because two owners would close the same number twice.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int release() { return std::exchange(fd, -1); }
};

// Connects to the socket file and refuses a server that runs as another user: the file may sit in
// /tmp, where anyone could have put a listener.
quor::Result<int, common_brel::OsError> connect_checked(const std::string& path, std::uint32_t expected_uid) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must leave room for a terminating zero, which the zeroed addr supplies. With the
    // 108 bytes Linux gives sun_path, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof addr.sun_path) {
        return quor::Err{os_error(ENAMETOOLONG)};
    }
    std::memcpy(addr.sun_path, path.data(), path.size());
    // SOCK_CLOEXEC keeps the descriptor out of programs this process may start.
    Fd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (sock.fd < 0) {
        return quor::Err{os_error(errno)};
    }
    int rc = 0;
    // A connect interrupted by a signal is tried again rather than reported as a failure.
    do {
        rc = ::connect(sock.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        return quor::Err{os_error(errno)};
    }
    // The kernel supplies these credentials, so the check does not depend on anything the server
    // says about itself.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(sock.fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
        return quor::Err{os_error(errno)};
    }
    // Compared before any byte is read or written. On a mismatch the return closes the socket
    // through Fd.
    if (cred.uid != expected_uid) {
        return quor::Err{common_brel::OsError{EACCES, "socket is served by user " + std::to_string(cred.uid) +
                                                          ", not by user " + std::to_string(expected_uid)}};
    }
    return sock.release();
}

}  // namespace

// Closes the descriptor held so far before taking the other's, and leaves -1 behind so that only
// one object closes it. Without the self-check, a self-move would close the descriptor and then
// keep its number.
SocketWriter& SocketWriter::operator=(SocketWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

SocketWriter::~SocketWriter() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// A stream socket may accept only part of the data, so the rest is offered again: if 25 of 40
// bytes go out, the next send gets the last 15. After a false return, some bytes may already have
// been sent.
bool SocketWriter::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // No SIGPIPE: a control app that went away must not take the renderer with it mid-frame.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

quor::Result<std::string, common_brel::OsError> control_socket_path() {
    auto name = common_brel::socket_name();
    if (!name) {
        return quor::Err{name.error()};
    }
    return common_brel::socket_path(*name, common_brel::SocketDirs::from_environment());
}

void run_socket_client(const std::shared_ptr<Inbox>& inbox, const std::shared_ptr<StreamSlot>& stream,
                       const SocketPathSource& path, std::uint32_t expected_uid) {
    auto file = path();
    if (!file) {
        print_line("Failed to get socket name: " + some(file.error()));
        return;
    }
    auto connected = connect_checked(*file, expected_uid);
    if (!connected) {
        print_line("Failed to connect to socket: " + some(connected.error()));
        return;
    }
    // Takes over the connected descriptor, so each return below closes the reading side.
    Fd reader(*connected);
    // A second descriptor for the same connection lets the StreamSlot own the writing side
    // independently of this thread's reader.
    const int write_fd = ::fcntl(reader.fd, F_DUPFD_CLOEXEC, 0);
    if (write_fd < 0) {
        print_line("Failed to connect to socket: " + some(os_error(errno)));
        return;
    }
    {
        const std::lock_guard lock(stream->mutex);
        // From here is_connected reports true, which stops further attempts and lets write_stream
        // run.
        stream->writer.emplace(write_fd);
    }
    print_line("Successfully connected to UI socket.");

    // Lives across reads because message borders need not match read borders: one read may
    // complete no message, one or several.
    common_brel::MessageFramer framer;
    char buffer[1024] = {};
    for (;;) {
        const ssize_t n = ::read(reader.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            print_line("Failed to read from socket: " + some(os_error(errno)));
            return;
        }
        // Zero bytes means the peer closed the stream. The write half is cleared before Exit is
        // queued, and the inner scope frees the first mutex so the two are not held together.
        if (n == 0) {
            {
                const std::lock_guard lock(stream->mutex);
                stream->writer.reset();
            }
            const std::lock_guard lock(inbox->mutex);
            inbox->messages.emplace_back(common_brel::ServerMessage::Exit{});
            return;
        }
        const auto texts = framer.push(std::string_view(buffer, static_cast<std::size_t>(n)));
        if (framer.overflowed()) {
            print_line("Got invalid message");
        }
        for (const std::string& text : texts) {
            auto message = common_brel::read_server_message(text);
            // One undecodable message is skipped and the connection goes on.
            if (!message) {
                print_line("Got invalid message");
                continue;
            }
            print_line("Got message: " + common_brel::to_debug_string(*message));
            // Locked for each message after decoding, so the engine side waits only for a push.
            const std::lock_guard lock(inbox->mutex);
            inbox->messages.push_back(std::move(message).value());
        }
    }
}

void attempt_connection(std::shared_ptr<Inbox> inbox, std::shared_ptr<StreamSlot> stream,
                        SocketPathSource path) {
    print_line("Attempting to connect to UI socket...");
    const auto uid = static_cast<std::uint32_t>(::getuid());
    // Everything is captured by value: the thread is detached and may outlive the caller's
    // variables.
    std::thread([inbox = std::move(inbox), stream = std::move(stream), path = std::move(path), uid] {
        run_socket_client(inbox, stream, path, uid);
    }).detach();
}

std::vector<common_brel::ServerMessage> take_messages(Inbox& inbox) {
    const std::lock_guard lock(inbox.mutex);
    // The exchange leaves an empty list behind, so each message is handed out once.
    return std::exchange(inbox.messages, {});
}

bool send_message(StreamSlot& stream, common_brel::ClientMessage message) {
    // Held during the whole write, so the client thread cannot destroy the writer in the middle of
    // it.
    const std::lock_guard lock(stream.mutex);
    if (!stream.writer) {
        return false;
    }
    // A failed write loses the message; the connection's end shows up on the reading side.
    (void)stream.writer->write_all(common_brel::to_json(message));
    return true;
}

bool is_connected(StreamSlot& stream) {
    const std::lock_guard lock(stream.mutex);
    return stream.writer.has_value();
}

}  // namespace quor_tavrik
