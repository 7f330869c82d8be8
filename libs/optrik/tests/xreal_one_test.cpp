// The XREAL One driver against a sensor stream served on 127.0.0.1: one sample per call, split
// messages, end of stream, and the product names from the HID list.
#include "optrik/xreal_one.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>

#include "fake_hid.hpp"

namespace optrik::testing {
namespace {

// Builds one sensor message over filler bytes of 0x11: the header at offset 0, `ns` in eight bytes
// from 14, six floats from 34, the marker at 60 and the trailer right behind it.
Bytes message(std::uint64_t ns, std::array<float, 6> floats) {
    // Made at its final size and written in place: g++ 12 at -O3 misreads the growth of a short vector.
    Bytes m(60 + reports::one_sensor_marker.size() + reports::one_trailer.size(), 0x11);
    std::copy(reports::one_header.begin(), reports::one_header.end(), m.begin());
    // Lowest byte first: 1'000'000 is 0x0F4240, so offsets 14 to 16 hold 40 42 0F and the other
    // five hold zero.
    for (int i = 0; i < 8; ++i)
        m[14 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ns >> (8 * i));
    for (std::size_t i = 0; i < 6; ++i) std::memcpy(&m[34 + 4 * i], &floats[i], 4);
    auto at = std::copy(reports::one_sensor_marker.begin(), reports::one_sensor_marker.end(), m.begin() + 60);
    std::copy(reports::one_trailer.begin(), reports::one_trailer.end(), at);
    return m;
}

/// A one-connection stream server on 127.0.0.1: sends its chunks apart, then closes or holds the
/// connection until destroyed.
class StreamServer {
  public:
    // The socket listens before the thread starts, so a client may connect as soon as the
    // constructor returns; the backlog holds it until the accept. Port zero lets the system choose
    // a free one, and getsockname reads it back for address().
    StreamServer(std::vector<Bytes> chunks, bool close_at_end) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, chunks = std::move(chunks), close_at_end] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            for (const auto& chunk : chunks) {
                (void)::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                // Gives the client time to receive this chunk alone; TCP keeps no chunk borders
                // and could join it to the next.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            // Until the destructor sets the promise, the client meets silence instead of an end of
            // stream.
            if (!close_at_end) release_.get_future().wait();
            ::close(peer);
        });
    }
    StreamServer(const StreamServer&) = delete;
    StreamServer& operator=(const StreamServer&) = delete;
    // The promise frees a thread that holds its connection, and the shutdown wakes one still
    // waiting in accept. The listener is closed only after the join, as the thread may use it
    // until then.
    ~StreamServer() {
        release_.set_value();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    [[nodiscard]] StreamAddress address() const { return {"127.0.0.1", port_}; }

  private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::promise<void> release_;
    std::thread thread_;
};

HidInstance one_present(std::uint16_t product = 0x0437) {
    auto context = std::make_shared<FakeContext>();
    context->add(0x3318, product, 0);
    return make_hid_instance(context);
}

TEST(XrealOne, GivesOneSamplePerCall) {
    Bytes both = message(1'000'000, {1, 2, 3, 4, 5, 6});
    const Bytes second = message(2'000'999, {0, 0, 0, 0, 0, 0});
    both.insert(both.end(), second.begin(), second.end());
    StreamServer server({both}, false);
    auto glasses = XrealOne::create(one_present(), server.address());
    ASSERT_TRUE(glasses) << display_text(glasses.error());
    const auto first = (*glasses)->read_event();
    ASSERT_TRUE(first);
    // The last three floats form the first vector and the first three the second, each negated
    // with its second and third values swapped: 4, 5, 6 gives -4, -6, -5. The time goes from
    // 1'000'000 to 1000.
    EXPECT_EQ(*first, (GlassesEvent{ImuSample{{-4, -6, -5}, {-1, -3, -2}, 1000}}));
    // The second comes from the buffer: a receive would wait for data that never comes.
    const auto next = (*glasses)->next();
    ASSERT_TRUE(next);
    // 2'000'999 / 1000 is cut to 2000, not rounded to 2001.
    EXPECT_EQ(next->timestamp, 2000U);
}

TEST(XrealOne, ReassemblesSplitMessagesAndReportsTheEnd) {
    const Bytes m = message(5'000'000, {1, 0, 0, 0, 0, 0});
    // The driver has to skip two stray bytes before the header. The cut at 20 falls inside the
    // timestamp (offsets 14 to 21), so neither part is enough alone.
    StreamServer server({Bytes{0x01, 0x02}, Bytes(m.begin(), m.begin() + 20), Bytes(m.begin() + 20, m.end())},
                        true);
    auto glasses = XrealOne::create(one_present(), server.address());
    ASSERT_TRUE(glasses);
    const auto sample = (*glasses)->next();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->timestamp, 5000U);
    const auto end = (*glasses)->read_event();
    ASSERT_FALSE(end);
    EXPECT_EQ(end.error().kind, ErrorKind::IoError);
    EXPECT_EQ(end.error().detail, "Connection closed");
    EXPECT_EQ(display_text(end.error()), "I/O error");
}

TEST(XrealOne, NamesAndFixedAnswers) {
    struct Case {
        std::uint16_t product;
        std::string_view name;
    };
    for (const Case& c : {Case{0x0435, "Xreal OnePro"}, Case{0x0436, "Xreal OnePro"},
                          Case{0x0437, "Xreal One"}, Case{0x0438, "Xreal One"}}) {
        // A fresh server for each product, since it accepts one connection; it sends nothing, as
        // these answers need no sensor data.
        StreamServer server({}, false);
        auto glasses = XrealOne::create(one_present(c.product), server.address());
        ASSERT_TRUE(glasses);
        EXPECT_EQ((*glasses)->name(), c.name);
        EXPECT_EQ(*(*glasses)->serial(), "-");
        EXPECT_TRUE((*glasses)->set_display_mode(GlassesDisplayMode::Mode2));
        // The driver accepts Mode2 above and still reports Mode0.
        EXPECT_EQ(*(*glasses)->get_display_mode(), GlassesDisplayMode::Mode0);
    }
}

TEST(XrealOne, NotPresentOrNotListening) {
    // An Air in the list is not a One; nothing is connected.
    const auto air_only = XrealOne::create(one_present(0x0424), StreamAddress{"127.0.0.1", 1});
    ASSERT_FALSE(air_only);
    EXPECT_EQ(air_only.error().kind, ErrorKind::NotFound);

    // Binding without listening finds a free port; once the probe is closed, connecting there is
    // refused.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);
    ::close(probe);
    const auto refused = XrealOne::create(one_present(), StreamAddress{"127.0.0.1", port});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::IoError);
}

// The connection stays open and silent, so the read has to give up by itself: the server lets go
// only in its destructor, after the read.
TEST(XrealOne, SilenceEndsTheRead) {
    StreamServer server({}, false);
    auto glasses = XrealOne::create(one_present(), server.address());
    ASSERT_TRUE(glasses);
    const auto event = (*glasses)->read_event();
    ASSERT_FALSE(event);
    EXPECT_EQ(event.error().kind, ErrorKind::IoError);
}

}  // namespace
}  // namespace optrik::testing
