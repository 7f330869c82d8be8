#include "common_brel/socket_writer.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common_brel/message_framer.hpp"

namespace common_brel {
namespace {

// A connected pair: the writer's end and the peer's end, which reads only when told.
struct Pair {
    int peer = -1;
    SocketWriter writer{-1};
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        writer = SocketWriter(fds[0]);
        peer = fds[1];
    }
    ~Pair() {
        if (peer >= 0) ::close(peer);
    }
    Pair(const Pair&) = delete;
    Pair& operator=(const Pair&) = delete;

    // Everything the socket holds for the peer now.
    std::string drain() const {
        std::string out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(peer, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) return out;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
};

std::string message(std::size_t i) {
    return "{\"Activate\":{\"id\":" + std::to_string(i) + ",\"name\":\"" + std::string(300, 'n') + "\"}}";
}

TEST(SocketWriter, APeerThatNeverReadsCostsBoundedMemoryAndWholeMessages) {
    Pair pair;
    std::size_t accepted = 0;
    std::size_t refused = 0;
    for (std::size_t i = 0; i < 20000; ++i) {
        auto r = pair.writer.write(message(i));
        if (r) {
            ++accepted;
        } else {
            EXPECT_EQ(r.error().code, EAGAIN);
            ++refused;
        }
        ASSERT_LE(pair.writer.pending(), SocketWriter::max_pending);
    }
    EXPECT_GT(refused, 0U);
    EXPECT_EQ(pair.writer.dropped(), refused);
    EXPECT_GT(pair.writer.pending(), 0U);

    // Once the peer reads again, what was accepted arrives, each message whole and in order.
    std::string got;
    while (pair.writer.pending() > 0) {
        got += pair.drain();
        ASSERT_TRUE(pair.writer.flush());
    }
    got += pair.drain();
    MessageFramer framer;
    const auto texts = framer.push(got);
    ASSERT_EQ(texts.size(), accepted);
    EXPECT_EQ(framer.buffered(), 0U);
    // Nothing was read meanwhile, so the first ones were taken and every later one refused.
    for (std::size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(texts[i], message(i));

    // Room again: the next message goes out at once.
    ASSERT_TRUE(pair.writer.write("\"Ping\""));
    EXPECT_EQ(pair.drain(), "\"Ping\"");
}

TEST(SocketWriter, AMessageLargerThanTheBufferIsRefused) {
    Pair pair;
    auto r = pair.writer.write(std::string(SocketWriter::max_pending + 1, ' '));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EMSGSIZE);
    EXPECT_EQ(pair.drain(), "");
}

TEST(SocketWriter, APeerThatWentAwayIsABrokenPipe) {
    Pair pair;
    ::close(pair.peer);
    pair.peer = -1;
    auto r = pair.writer.write("\"Pong\"");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, EPIPE);
}

TEST(SocketWriter, ShutdownEndsThePeersStream) {
    Pair pair;
    ASSERT_TRUE(pair.writer.write("\"Exit\""));
    pair.writer.shutdown_write();
    char buf[16];
    EXPECT_EQ(::read(pair.peer, buf, sizeof buf), 6);
    EXPECT_EQ(::read(pair.peer, buf, sizeof buf), 0);
}

}  // namespace
}  // namespace common_brel
