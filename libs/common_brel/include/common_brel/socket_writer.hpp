// The writing direction of one stream-socket connection, shared by both ends: a message goes out
// whole or not at all, and the caller never waits for a peer that does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common_brel/owned_fd.hpp"
#include "common_brel/server.hpp"
#include "platform/result.hpp"

namespace common_brel {

/// Non-blocking writer with a bounded buffer for what the peer has not taken yet. Owns its
/// descriptor (closed on destruction). Not synchronised: its holder serialises the calls.
class SocketWriter {
  public:
    static constexpr std::size_t max_pending = 64 * 1024;  ///< bytes waiting for the peer, at most

    explicit SocketWriter(int fd) : fd_(fd) {}
    SocketWriter(SocketWriter&& other) noexcept
        : fd_(std::move(other.fd_)),
          pending_(std::move(other.pending_)),
          sent_(std::exchange(other.sent_, 0)),
          dropped_(std::exchange(other.dropped_, 0)) {}
    SocketWriter& operator=(SocketWriter&& other) noexcept;
    SocketWriter(const SocketWriter&) = delete;
    SocketWriter& operator=(const SocketWriter&) = delete;
    ~SocketWriter() = default;

    /// Sends what waits, then queues `message` whole behind it and sends as much as the socket takes
    /// now. A message that does not fit beside what waits is dropped with EAGAIN (one longer than
    /// max_pending with EMSGSIZE); a failed send is its error (EPIPE once the peer has gone).
    quor::Result<void, OsError> write(std::string_view message);
    /// Sends as much of what waits as the socket takes now.
    quor::Result<void, OsError> flush();
    /// Shuts the writing direction (the peer reads the end of the stream); what waits is dropped.
    void shutdown_write();

    [[nodiscard]] int fd() const { return fd_.get(); }
    /// Bytes accepted but not yet taken by the socket.
    [[nodiscard]] std::size_t pending() const { return pending_.size() - sent_; }
    /// Messages dropped because they did not fit.
    [[nodiscard]] std::uint64_t dropped() const { return dropped_; }

  private:
    OwnedFd fd_;
    std::string pending_;
    std::size_t sent_ = 0;  ///< leading bytes of pending_ already sent
    std::uint64_t dropped_ = 0;
};

}  // namespace common_brel
