/*
 * Queues outgoing messages so that a slow reader does not block the sender. write flushes older
 * bytes, appends the whole message and flushes again; what the socket does not take waits in
 * pending_ from sent_ on, until a later flush or write.
 */
#include "common_brel/socket_writer.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "common_brel/local_socket.hpp"

namespace common_brel {

SocketWriter& SocketWriter::operator=(SocketWriter&& other) noexcept {
    if (this != &other) {
        fd_ = std::move(other.fd_);
        pending_ = std::move(other.pending_);
        sent_ = std::exchange(other.sent_, 0);
        dropped_ = std::exchange(other.dropped_, 0);
    }
    return *this;
}

quor::Result<void, OsError> SocketWriter::flush() {
    while (sent_ < pending_.size()) {
        // Per call, not on the descriptor: the same connection is read with blocking reads.
        auto n = send_some(fd_.get(), std::string_view(pending_).substr(sent_), MSG_DONTWAIT);
        if (!n) {
            // The queue is dropped, so the next flush has nothing to send and succeeds.
            pending_.clear();
            sent_ = 0;
            return quor::Err{std::move(n).error()};
        }
        if (*n == 0) break;
        sent_ += *n;
    }
    if (sent_ == pending_.size()) {
        pending_.clear();
        sent_ = 0;
    } else if (sent_ > pending_.size() / 2) {
        // Waiting for the halfway mark saves moving the tail after each partial send: 400 of 1000
        // stays, 600 is cut.
        pending_.erase(0, sent_);
        sent_ = 0;
    }
    return {};
}

quor::Result<void, OsError> SocketWriter::write(std::string_view message) {
    if (auto flushed = flush(); !flushed) return flushed;
    // This size can never fit, whereas EAGAIN below may pass later.
    if (message.size() > max_pending) {
        ++dropped_;
        return quor::Err{os_error(EMSGSIZE)};
    }
    if (pending() + message.size() > max_pending) {
        ++dropped_;
        return quor::Err{os_error(EAGAIN)};
    }
    pending_.append(message);
    return flush();
}

void SocketWriter::shutdown_write() {
    pending_.clear();
    sent_ = 0;
    ::shutdown(fd_.get(), SHUT_WR);
}

}  // namespace common_brel
