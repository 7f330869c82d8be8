/*
 * Moves bytes and framed messages over Unix stream sockets and returns failed system calls as
 * OsError values. Writing loops over send_some until the view is empty. Reading hands each
 * received chunk to the caller's MessageFramer, which carries an unfinished message from one read
 * to the next, so a framer has to stay with one stream. connect_unix builds its address first and
 * opens a descriptor only once the path is known to fit.
 */
#include "common_brel/local_socket.hpp"

#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>

namespace common_brel {

// A zero result means the socket had no room, not that it failed. MSG_NOSIGNAL is added to
// whatever flags come in, so a peer that has gone shows up as EPIPE and not as a signal.
quor::Result<std::size_t, OsError> send_some(int fd, std::string_view bytes, int flags) {
    for (;;) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
        return quor::Err{os_error(errno)};
    }
}

quor::Result<void, OsError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        auto sent = send_some(fd, bytes);
        if (!sent) return quor::Err{std::move(sent).error()};
        // Bytes are still left here, so zero means a full socket; going round again would spin.
        // Some of the bytes may already have been sent.
        if (*sent == 0) return quor::Err{os_error(EAGAIN)};
        bytes.remove_prefix(*sent);
    }
    return {};
}

quor::Result<std::uint32_t, OsError> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return quor::Err{os_error(errno)};
    return static_cast<std::uint32_t>(cred.uid);
}

quor::Result<sockaddr_un, OsError> unix_address(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The terminating NUL must fit too: with Linux's 108-byte sun_path, 107 characters pass and
    // 108 are refused.
    if (path.size() >= sizeof addr.sun_path) return quor::Err{os_error(ENAMETOOLONG)};
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

namespace {

bool set_send_time_out(int fd, std::chrono::milliseconds wait) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    // 1500 ms is 1'500'000 us, which splits into 1 s and 500'000 us. The kernel takes zero in both
    // as no time-out.
    const timeval tv{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

}  // namespace

quor::Result<OwnedFd, OsError> connect_unix(const std::string& path,
                                            std::optional<std::chrono::milliseconds> give_up_after) {
    auto addr = unix_address(path);
    if (!addr) return quor::Err{std::move(addr).error()};
    OwnedFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock.valid()) return quor::Err{os_error(errno)};
    // A local connect waiting for room in the listen queue honours the send time-out, and fails with
    // EAGAIN when it runs out.
    if (give_up_after && !set_send_time_out(sock.get(), *give_up_after)) return quor::Err{os_error(errno)};
    int rc = 0;
    do {
        rc = ::connect(sock.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return quor::Err{os_error(give_up_after && errno == EAGAIN ? ETIMEDOUT : errno)};
    // The time-out was meant for the connect alone; left in place it would also cut short later
    // sends on this socket.
    if (give_up_after && !set_send_time_out(sock.get(), std::chrono::milliseconds(0))) {
        return quor::Err{os_error(errno)};
    }
    return sock;
}

quor::Result<FramedRead, OsError> read_framed(int fd, MessageFramer& framer, int flags) {
    char buffer[read_chunk];
    ssize_t n = 0;
    do {
        n = ::recv(fd, buffer, sizeof buffer, flags);
    } while (n < 0 && errno == EINTR);
    FramedRead read;
    if (n < 0) {
        // Nothing to read yet: no texts, and ended stays false, unlike the zero-byte read below.
        if (errno == EAGAIN || errno == EWOULDBLOCK) return read;
        return quor::Err{os_error(errno)};
    }
    if (n == 0) {
        read.ended = true;
        return read;
    }
    read.texts = framer.push(std::string_view(buffer, static_cast<std::size_t>(n)));
    // Asking clears the framer's flag, so an overflow is reported with one read and not again with
    // the next.
    read.overflowed = framer.overflowed();
    return read;
}

quor::Result<void, OsError> read_framed_until_end(int fd, MessageFramer& framer,
                                                  const std::function<void(const FramedRead&)>& on_read) {
    for (;;) {
        auto read = read_framed(fd, framer);
        if (!read) return quor::Err{std::move(read).error()};
        if (read->ended) return {};
        // Also called for a read that completed no message; the read that finds the end is not
        // handed on.
        on_read(*read);
    }
}

}  // namespace common_brel
