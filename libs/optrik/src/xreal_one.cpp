// The XREAL One family driver: a TCP stream of sensor messages from the glasses.
#include "optrik/xreal_one.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace optrik {
namespace {

// Finds supported glasses in the HID list but takes their data from a TCP connection. HID serves
// only to show that they are present and which model they are. read_event calls next(), which asks
// the parser for a sample and receives more bytes until it has one. The object owns the socket
// from construction to destruction. Only motion samples come out as events; serial and display
// mode are answered without using the connection.
constexpr std::uint16_t vendor_id = 0x3318;
constexpr int timeout_ms = 2000;

// Two product ids share each model number; an empty result means the product belongs elsewhere.
std::optional<std::uint8_t> model_of(std::uint16_t product_id) {
    switch (product_id) {
        case 0x0435:
        case 0x0436:
            return 0;
        case 0x0437:
        case 0x0438:
            return 1;
        default:
            return std::nullopt;
    }
}

// Reads errno, so call it right after the failed call, before anything else can change it.
Error last_io_error() {
    return Error::io_error(std::error_code(errno, std::system_category()));
}

// Connects with a time-out; gives the blocking socket with its receive time-out set.
quor::Result<int, Error> connect_stream(const StreamAddress& address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(address.port);
    // Accepts only a numeric IPv4 address; a host name is refused. That case does not set errno,
    // so the error is made by hand.
    if (inet_pton(AF_INET, address.host.c_str(), &peer.sin_addr) != 1) {
        return quor::Err{
            Error::io_error(std::make_error_code(std::errc::invalid_argument), "Invalid address")};
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return quor::Err{last_io_error()};
    // Closes the socket on each failure after this point. The error is built before the close,
    // which therefore cannot disturb its errno.
    const auto fail = [fd](Error error) -> quor::Result<int, Error> {
        ::close(fd);
        return quor::Err{std::move(error)};
    };
    // A non-blocking connect normally gives EINPROGRESS and finishes later; an immediate success
    // skips the wait.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        if (errno != EINPROGRESS) return fail(last_io_error());
        pollfd waiting{fd, POLLOUT, 0};
        int ready = 0;
        do {
            // A signal restarts the wait with the full 2000 ms.
            ready = ::poll(&waiting, 1, timeout_ms);
        } while (ready < 0 && errno == EINTR);
        if (ready < 0) return fail(last_io_error());
        if (ready == 0)
            return fail(Error::io_error(std::make_error_code(std::errc::timed_out), "Connect timed out"));
        // The socket also becomes ready when the connection fails, so SO_ERROR has to tell success
        // from refusal.
        int so_error = 0;
        socklen_t length = sizeof so_error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &length) != 0) return fail(last_io_error());
        if (so_error != 0) return fail(Error::io_error(std::error_code(so_error, std::system_category())));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Only the non-blocking flag is cleared; the other flags stay as they were.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(last_io_error());
    // 2000 ms gives 2 s. Whole seconds only: a remainder in timeout_ms would be dropped.
    timeval timeout{timeout_ms / 1000, 0};
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
        return fail(last_io_error());
    return fd;
}

}  // namespace

quor::Result<std::unique_ptr<XrealOne>, Error> XrealOne::create() {
    const auto& hid = hidapi_instance();
    if (!hid) return quor::Err{Error::other("Failed to initialize hidapi")};
    return create(*hid);
}

quor::Result<std::unique_ptr<XrealOne>, Error> XrealOne::create(const HidInstance& hid,
                                                                const StreamAddress& address) {
    for (const auto& entry : hid.devices) {
        if (entry.vendor_id != vendor_id) continue;
        const auto model = model_of(entry.product_id);
        if (!model) continue;  // an XREAL product of another family
        // Only the first supported entry is tried: the stream belongs to the glasses, not to an interface.
        auto fd = connect_stream(address);
        if (!fd) return quor::Err{fd.error()};
        // From here the object owns the descriptor and its destructor closes it.
        return std::unique_ptr<XrealOne>(new XrealOne(*fd, *model));
    }
    return quor::Err{Error::not_found()};
}

XrealOne::~XrealOne() {
    if (socket_ >= 0) ::close(socket_);
}

// Adds one receive of up to 4096 bytes to the parser. TCP keeps no message borders, so this may be
// part of a message or several.
quor::Result<void, Error> XrealOne::receive_more() {
    std::array<std::uint8_t, 4096> chunk{};
    for (;;) {
        const ssize_t n = ::recv(socket_, chunk.data(), chunk.size(), 0);
        if (n > 0) {
            parser_.append(std::span(chunk).first(static_cast<std::size_t>(n)));
            return {};
        }
        if (n == 0)
            return quor::Err{
                Error::io_error(std::make_error_code(std::errc::connection_reset), "Connection closed")};
        if (errno == EINTR) continue;
        // Silence for 2 s also ends here, as the receive time-out makes recv fail.
        return quor::Err{last_io_error()};
    }
}

quor::Result<ImuSample, Error> XrealOne::next() {
    for (;;) {
        // The parser is asked first, so samples already received are given out before the socket
        // is waited on.
        if (auto sample = parser_.next()) return *sample;
        if (auto received = receive_more(); !received) return quor::Err{received.error()};
    }
}

quor::Result<GlassesEvent, Error> XrealOne::read_event() {
    auto sample = next();
    if (!sample) return quor::Err{sample.error()};
    return GlassesEvent{*sample};
}

quor::Result<std::string, Error> XrealOne::serial() {
    return std::string("-");
}

// A fixed answer, whatever set_display_mode was given; that method sends nothing and reports
// success.
quor::Result<GlassesDisplayMode, Error> XrealOne::get_display_mode() {
    return GlassesDisplayMode::Mode0;
}

quor::Result<void, Error> XrealOne::set_display_mode(GlassesDisplayMode /*mode*/) {
    return {};
}

std::string_view XrealOne::name() const {
    return model_ == 0 ? "Xreal OnePro" : "Xreal One";
}

}  // namespace optrik
