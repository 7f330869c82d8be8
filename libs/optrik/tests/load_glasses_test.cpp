// Discovery: the families are probed Air, One, Light; the first that opens wins and any failure
// ends as NotFound. A listed One is dialled on a port of 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "light_rig.hpp"
#include "optrik/optrik.hpp"

namespace optrik::testing {
namespace {

/// A port on 127.0.0.1 that accepts connections in the kernel (listening) or refuses them (closed).
class OneStream {
  public:
    // Binding to port 0 lets the kernel choose a free port, which is then read back, so parallel
    // test runs do not collide.
    explicit OneStream(bool listening) {
        // Non-blocking, so that asking for a connection that never came returns at once instead of
        // hanging the test.
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        if (listening) {
            // The kernel completes a connection into the backlog by itself, so the driver can
            // connect without a thread accepting here.
            EXPECT_EQ(::listen(fd_, 1), 0);
        } else {
            ::close(fd_);
            // The port number is kept after the close: dialling it is refused at once, and the
            // destructor has nothing left to close.
            fd_ = -1;
        }
    }
    // The object owns its descriptor; a copy would close it a second time.
    OneStream(const OneStream&) = delete;
    OneStream& operator=(const OneStream&) = delete;
    ~OneStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] StreamAddress address() const { return {"127.0.0.1", port_}; }
    /// Whether a connection came in.
    [[nodiscard]] bool dialled() const {
        if (fd_ < 0) return false;
        // This takes the connection off the queue, so a second call no longer reports it. Ask once
        // per stream.
        const int peer = ::accept(fd_, nullptr, nullptr);
        if (peer < 0) return false;
        ::close(peer);
        return true;
    }

  private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// The defaults describe an empty bus, and each row names just what differs. Designated
// initialisers must follow the order of these fields, so a new one has to be placed with that in
// mind.
struct Probe {
    const char* what;
    bool air = false;
    bool air_openable = true;
    bool one = false;
    bool one_listening = true;
    bool shared_fails = false;
    bool light = false;
    std::optional<std::string_view> opened{};  // none: NotFound
};

// Each row builds its own bus, One port and Light rig, runs the discovery once, then checks both
// the result and which families were touched on the way.
TEST(LoadGlasses, ProbesInOrderAndHidesProbeErrors) {
    const std::vector<Probe> probes{
        {.what = "nothing attached"},
        {.what = "air and light", .air = true, .light = true, .opened = "XREAL Air"},
        {.what = "air only", .air = true, .opened = "XREAL Air"},
        {.what = "light only", .light = true, .opened = "Nreal Light"},
        {.what = "air that cannot be opened, light",
         .air = true,
         .air_openable = false,
         .light = true,
         .opened = "Nreal Light"},
        {.what = "air that cannot be opened", .air = true, .air_openable = false},
        {.what = "shared handle failed, light", .shared_fails = true, .light = true, .opened = "Nreal Light"},
        {.what = "shared handle failed", .shared_fails = true},
        {.what = "one only", .one = true, .opened = "Xreal One"},
        {.what = "air and one", .air = true, .one = true, .opened = "XREAL Air"},
        {.what = "one and light", .one = true, .light = true, .opened = "Xreal One"},
        {.what = "air, one and light", .air = true, .one = true, .light = true, .opened = "XREAL Air"},
        {.what = "air that cannot be opened, one and light",
         .air = true,
         .air_openable = false,
         .one = true,
         .light = true,
         .opened = "Xreal One"},
        {.what = "one not listening, light",
         .one = true,
         .one_listening = false,
         .light = true,
         .opened = "Nreal Light"},
        {.what = "one not listening", .one = true, .one_listening = false},
    };
    for (const auto& s : probes) {
        auto shared_context = std::make_shared<FakeContext>();
        std::shared_ptr<FakeDeviceState> air_mcu;
        if (s.air) {
            air_mcu = shared_context->add(0x3318, 0x0424, 4);
            // The Air appears as two interfaces, and the flag affects interface 3 alone. Interface
            // 4 can still be opened, which gives the failing probe something it has to release.
            shared_context->add(0x3318, 0x0424, 3, s.air_openable);
        }
        // The listing alone makes the driver dial; the address comes from the stream below. In
        // rows without a One the port usually listens all the same, so an unwanted dial would be
        // noticed.
        if (s.one) shared_context->add(0x3318, 0x0437, 0);
        const OneStream one_stream(s.one_listening);
        // The backends hand out a reference to this result, so it must outlive the call to
        // load_glasses.
        const quor::Result<HidInstance, Error> shared =
            s.shared_fails
                ? quor::Result<HidInstance, Error>(quor::Err{Error::other("Failed to initialize hidapi")})
                : quor::Result<HidInstance, Error>(make_hid_instance(shared_context));
        // Both Light devices are present or neither is.
        LightRig light(s.light, s.light);
        // Counts how often a Light handle is asked for, which shows whether that family was probed
        // at all.
        int light_handles = 0;
        const auto light_factory = light.factory();
        HidBackends backends{[&shared]() -> const quor::Result<HidInstance, Error>& { return shared; },
                             [&]() {
                                 ++light_handles;
                                 return light_factory();
                             },
                             one_stream.address()};
        ::testing::internal::CaptureStdout();
        auto glasses = load_glasses(backends);
        (void)::testing::internal::GetCapturedStdout();
        if (s.opened) {
            ASSERT_TRUE(glasses) << s.what;
            EXPECT_EQ((*glasses)->name(), *s.opened) << s.what;
        } else {
            ASSERT_FALSE(glasses) << s.what;
            // A failed shared handle or a refused connection must surface as NotFound, not as the
            // error of the probe that failed.
            EXPECT_EQ(glasses.error().kind, ErrorKind::NotFound) << s.what;
            EXPECT_EQ(display_text(glasses.error()), "Glasses not found") << s.what;
        }
        // Later families are not touched once one has opened.
        if (s.opened == "XREAL Air" || s.opened == "Xreal One") {
            EXPECT_EQ(light_handles, 0) << s.what;
        }
        // The comparison works both ways: a One that opened must have been dialled, and one behind
        // an opened Air, or not listed, must not. With a closed port the answer is false by
        // definition.
        EXPECT_EQ(one_stream.dialled(), s.opened == "Xreal One") << s.what;
        if (air_mcu && !s.air_openable) {
            // The fake sets this flag when an opened device is destroyed, so it proves that
            // interface 4 was opened and then released before the next family was tried.
            EXPECT_TRUE(air_mcu->closed) << s.what;
        }
    }
}

// For I/O and HID errors the display text is fixed and hides the detail passed in; `other` shows
// its own message unchanged.
TEST(ErrorText, DisplayTexts) {
    const std::vector<std::pair<Error, std::string>> cases{
        {Error::io_error(std::make_error_code(std::errc::timed_out), "Connection closed"), "I/O error"},
        {Error::hid_api("device gone"), "Hidapi error"},
        {Error::not_found(), "Glasses not found"},
        {Error::not_implemented(), "Not implemented for these glasses"},
        {Error::packet_timeout(), "Packet timeout"},
        {Error::other("Failed to initialize hidapi"), "Failed to initialize hidapi"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(display_text(error), text);
}

}  // namespace
}  // namespace optrik::testing
