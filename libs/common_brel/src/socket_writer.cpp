#include "common_brel/socket_writer.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace common_brel {
namespace {

OsError os_error(int code) {
    return OsError{code, std::strerror(code)};
}

}  // namespace

SocketWriter& SocketWriter::operator=(SocketWriter&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        pending_ = std::move(other.pending_);
        sent_ = std::exchange(other.sent_, 0);
        dropped_ = std::exchange(other.dropped_, 0);
    }
    return *this;
}

SocketWriter::~SocketWriter() {
    if (fd_ >= 0) ::close(fd_);
}

quor::Result<void, OsError> SocketWriter::flush() {
    while (sent_ < pending_.size()) {
        // Per call, not on the descriptor: the same connection is read with blocking reads.
        // No SIGPIPE: a peer that went away must not take this process with it.
        const ssize_t n =
            ::send(fd_, pending_.data() + sent_, pending_.size() - sent_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            const int code = errno;
            pending_.clear();
            sent_ = 0;
            return quor::Err{os_error(code)};
        }
        sent_ += static_cast<std::size_t>(n);
    }
    if (sent_ == pending_.size()) {
        pending_.clear();
        sent_ = 0;
    } else if (sent_ > pending_.size() / 2) {
        pending_.erase(0, sent_);
        sent_ = 0;
    }
    return {};
}

quor::Result<void, OsError> SocketWriter::write(std::string_view message) {
    if (auto flushed = flush(); !flushed) return flushed;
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
    ::shutdown(fd_, SHUT_WR);
}

}  // namespace common_brel
