// The plumbing of the local stream socket, shared by both ends: one owner per descriptor, sends that
// never raise SIGPIPE, the peer's user, connecting to a socket file and reading framed messages.
#pragma once

#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common_brel/message_framer.hpp"
#include "common_brel/owned_fd.hpp"
#include "common_brel/server.hpp"
#include "platform/result.hpp"

namespace common_brel {

/// Sends what the socket takes of `bytes` in one call, never raising SIGPIPE (a peer that has gone is
/// EPIPE) and retrying an interrupted call: the count sent, 0 when a non-blocking send finds no room.
quor::Result<std::size_t, OsError> send_some(int fd, std::string_view bytes, int flags = 0);

/// Sends all of `bytes` on a blocking socket, waiting while the peer's side is full; like send_some,
/// never SIGPIPE. On a non-blocking socket a full peer side is EAGAIN.
quor::Result<void, OsError> write_all(int fd, std::string_view bytes);

/// The user id of the process at the other end of a connected local socket.
[[nodiscard]] quor::Result<std::uint32_t, OsError> peer_uid(int fd);

/// The address of the socket file `path`; ENAMETOOLONG when it does not fit.
[[nodiscard]] quor::Result<sockaddr_un, OsError> unix_address(const std::string& path);

/// A blocking stream socket connected to the socket file `path` (close-on-exec; an interrupted connect
/// is tried again). A server whose listen queue is full makes the connect wait for room: with
/// `give_up_after` it waits that long at most and fails with ETIMEDOUT, without it for as long as it
/// takes.
[[nodiscard]] quor::Result<OwnedFd, OsError> connect_unix(
    const std::string& path, std::optional<std::chrono::milliseconds> give_up_after = std::nullopt);

/// Bytes taken from the socket by one read.
inline constexpr std::size_t read_chunk = 1024;

/// What one read of a framed stream brought.
struct FramedRead {
    std::vector<std::string> texts;  ///< texts complete with this read, in order (see MessageFramer::push)
    bool overflowed = false;         ///< the framer dropped a value at its bound during this read
    bool ended = false;              ///< the peer closed its end: the stream is over
};

/// Reads once, at most read_chunk bytes (an interrupted read is tried again), and feeds them to
/// `framer`. A non-blocking read that finds nothing brings an empty result; a failed read is its error.
quor::Result<FramedRead, OsError> read_framed(int fd, MessageFramer& framer, int flags = 0);

/// Reads a blocking socket until the stream ends (success) or a read fails (its error), handing what
/// each read brought to `on_read`.
quor::Result<void, OsError> read_framed_until_end(int fd, MessageFramer& framer,
                                                  const std::function<void(const FramedRead&)>& on_read);

}  // namespace common_brel
