// The local-socket helpers over real Unix sockets: one close per descriptor, sends to slow and gone
// peers, the peer's user, connecting to a socket file and framed reads until the end of the stream.
#include "common_brel/local_socket.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace common_brel {
namespace {

namespace fs = std::filesystem;

// F_GETFD fails on a number that is not open. It tells only that the number is in use, not by
// whom.
bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Two connected stream sockets, each closed with the Pair unless a test has reset, moved or
// released it earlier.
struct Pair {
    OwnedFd a;
    OwnedFd b;
    Pair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        a.reset(fds[0]);
        b.reset(fds[1]);
    }
};

TEST(OwnedFd, ClosesItsDescriptorOnceWhoeverEndsUpHoldingIt) {
    Pair pair;
    const int fd = pair.a.get();
    {
        // Each move has to leave its source empty, or two holders would close the same number.
        OwnedFd moved(std::move(pair.a));
        EXPECT_FALSE(pair.a.valid());
        EXPECT_EQ(moved.get(), fd);
        OwnedFd assigned;
        assigned = std::move(moved);
        EXPECT_EQ(assigned.get(), fd);
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
    // The number is free again and the next descriptor takes it: no earlier holder may close it.
    OwnedFd again(::dup(pair.b.get()));
    // The kernel hands out the lowest free number, which is the one just closed. This holds only
    // while no other thread opens descriptors.
    ASSERT_EQ(again.get(), fd);
    // This holder was moved from at the start, so its reset must not touch the number that is now
    // in use again.
    pair.a.reset();
    EXPECT_TRUE(is_open(fd));

    // Assigning over a held descriptor closes the one it held.
    const int b = pair.b.get();
    pair.b = std::move(again);
    EXPECT_FALSE(is_open(b));
    // After release nobody owns the descriptor, which is why the test closes it by hand.
    EXPECT_EQ(pair.b.release(), fd);
    EXPECT_TRUE(is_open(fd));
    ::close(fd);
}

TEST(WriteAll, APeerThatReadsSlowlyGetsEveryByteInOrder) {
    Pair pair;
    const int small = 4096;
    // A small send buffer makes the writer block and go out in many parts; 1 MiB does not fit in
    // one go.
    ASSERT_EQ(::setsockopt(pair.a.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
    std::string bytes(1 << 20, '\0');
    // The pattern repeats every 26 bytes, which divides neither 4096 nor 8192, so a lost or
    // swapped block of those sizes breaks the sequence even where the total length is right.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);

    std::string got;
    std::thread reader([&] {
        char buf[8192];
        for (int reads = 0;; ++reads) {
            // The pause before every sixteenth read lets the writer catch up and fill the buffer.
            if (reads % 16 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const ssize_t n = ::read(pair.b.get(), buf, sizeof buf);
            if (n <= 0) return;
            got.append(buf, static_cast<std::size_t>(n));
        }
    });
    // The reader must already be running, or this call would block for good. The shutdown after it
    // gives the reader its zero-byte read; without that the join would never return.
    const auto written = write_all(pair.a.get(), bytes);
    ::shutdown(pair.a.get(), SHUT_WR);
    reader.join();
    EXPECT_TRUE(written.has_value());
    EXPECT_EQ(got.size(), bytes.size());
    // A plain comparison, so that a mismatch does not print both megabyte strings.
    EXPECT_TRUE(got == bytes);
}

TEST(WriteAll, APeerThatHasGoneIsEpipeNotSigpipe) {
    // The default action would end this process: the send itself must not raise the signal.
    const auto old = std::signal(SIGPIPE, SIG_DFL);
    Pair pair;
    pair.b.reset();
    const auto written = write_all(pair.a.get(), "\"Pong\"");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), os_error(EPIPE));
    // The caller's flags must not displace the one that holds the signal back.
    auto some = send_some(pair.a.get(), "\"Pong\"", MSG_DONTWAIT);
    ASSERT_FALSE(some.has_value());
    EXPECT_EQ(some.error().code, EPIPE);
    std::signal(SIGPIPE, old);
}

TEST(SendSome, AFullNonBlockingSocketTakesNothingAndWriteAllSaysSo) {
    Pair pair;
    const std::string chunk(64 * 1024, 'x');
    std::size_t taken = 0;
    for (;;) {
        auto sent = send_some(pair.a.get(), chunk, MSG_DONTWAIT);
        ASSERT_TRUE(sent.has_value());
        // Nobody reads from the other end, so the socket fills and the loop stops on zero, which
        // is not an error.
        if (*sent == 0) break;
        taken += *sent;
    }
    EXPECT_GT(taken, 0U);
    // write_all takes no flags, so the socket itself is made non-blocking; otherwise the call
    // would wait for a reader that never comes.
    ASSERT_EQ(::fcntl(pair.a.get(), F_SETFL, O_NONBLOCK), 0);
    const auto written = write_all(pair.a.get(), chunk);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, EAGAIN);
}

// Gives each test a listening socket in a fresh folder of its own. Nothing accepts unless the test
// does: a connect succeeds as soon as it has a place in the listen queue. The folder goes with the
// fixture.
class SocketFile : public ::testing::Test {
  protected:
    SocketFile() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/common_brel_socket_XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = dir_ + "/quorveldra.sock";
        listener_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        auto addr = unix_address(path_);
        EXPECT_TRUE(addr.has_value());
        EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr), 0);
        // The short queue lets a test fill it with a few connects.
        EXPECT_EQ(::listen(listener_.get(), 4), 0);
    }
    ~SocketFile() override { fs::remove_all(dir_); }

    std::string dir_;
    std::string path_;
    OwnedFd listener_;
};

TEST_F(SocketFile, BothEndsSeeOurUser) {
    auto client = connect_unix(path_);
    ASSERT_TRUE(client.has_value()) << client.error().message;
    // The client is already connected while it waits in the queue, so one thread can play both
    // ends.
    OwnedFd server(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(server.valid());
    // A failed lookup turns into ~0U, which does not match our user and so fails the check.
    EXPECT_EQ(peer_uid(client->get()).value_or(~0U), ::geteuid());
    EXPECT_EQ(peer_uid(server.get()).value_or(~0U), ::geteuid());
    EXPECT_TRUE(::fcntl(client->get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(SocketFile, ConnectFailuresAreTheirErrors) {
    const struct {
        std::string path;
        int code;
    } cases[] = {
        {dir_ + "/absent.sock", ENOENT},
        {dir_ + "/" + std::string(200, 'n') + ".sock", ENAMETOOLONG},
        {dir_, ECONNREFUSED},  // a folder is no socket
    };
    for (const auto& c : cases) {
        auto connected = connect_unix(c.path);
        ASSERT_FALSE(connected.has_value()) << c.path;
        EXPECT_EQ(connected.error(), os_error(c.code)) << c.path;
    }
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const OwnedFd read_end(fds[0]);
    const OwnedFd write_end(fds[1]);
    // A pipe end is a valid descriptor but no socket, so the option lookup itself fails.
    EXPECT_EQ(peer_uid(read_end.get()).error().code, ENOTSOCK);
}

// A server that has stopped accepting: the listen queue fills, and a connect waits for room only as
// long as it was given; one that gets through keeps no time-out on its socket.
TEST_F(SocketFile, AConnectGivesUpWhenTheListenQueueStaysFull) {
    std::vector<OwnedFd> queued;
    for (;;) {
        auto c = connect_unix(path_, std::chrono::milliseconds(50));
        if (!c) {
            EXPECT_EQ(c.error(), os_error(ETIMEDOUT));
            break;
        }
        queued.push_back(std::move(c).value());
        // Ends the test if connects keep succeeding, where the loop would otherwise go on opening
        // sockets.
        ASSERT_LT(queued.size(), 64U) << "the queue never filled";
    }
    // Taking one connection off the queue makes the room that the next connect needs.
    OwnedFd accepted(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    auto through = connect_unix(path_, std::chrono::milliseconds(50));
    ASSERT_TRUE(through.has_value());
    // Starts non-zero, so the zeros checked below must have come from getsockopt.
    timeval left{1, 1};
    socklen_t len = sizeof left;
    ASSERT_EQ(::getsockopt(through->get(), SOL_SOCKET, SO_SNDTIMEO, &left, &len), 0);
    EXPECT_EQ(left.tv_sec, 0);
    EXPECT_EQ(left.tv_usec, 0);
}

// What the loop handed out, read by read.
struct Reads {
    std::vector<std::string> texts;
    std::size_t overflows = 0;
};

// Runs the loop with a fresh framer until the stream ends or fails, gathering what each read gave;
// texts from before a failure stay in reads.
quor::Result<void, OsError> read_all(int fd, Reads& reads) {
    MessageFramer framer;
    return read_framed_until_end(fd, framer, [&reads](const FramedRead& read) {
        EXPECT_FALSE(read.ended);
        reads.texts.insert(reads.texts.end(), read.texts.begin(), read.texts.end());
        reads.overflows += read.overflowed ? 1 : 0;
    });
}

TEST(ReadFramed, MessagesSplitAcrossWritesComeOutWholeUntilTheEnd) {
    Pair pair;
    // Longer than three read chunks, so it takes at least four reads and the framer has to join
    // them.
    const std::string longer = "{\"Activate\":{\"name\":\"" + std::string(3 * read_chunk, 'n') + "\"}}";
    // Past the framer's bound: its bytes are dropped and counted as one overflow, while the [1,2]
    // written straight after it must still come out.
    const std::string huge = "\"" + std::string(MessageFramer::max_buffered + read_chunk, 'h') + "\"";
    // The cuts fall between messages, inside an object before its value, inside a long string and
    // inside a short one: "Pi and ng" come out as one "Ping".
    const std::vector<std::string> writes = {
        "\"Ping\"", "\"Pong\"{\"Ping\":", "null}",    longer.substr(0, 700), longer.substr(700), "\"Pi",
        "ng\"",     huge + "[1,2]",       "\"Exit\"",
    };
    std::thread writer([&] {
        for (const auto& w : writes) {
            ASSERT_TRUE(write_all(pair.a.get(), w).has_value());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));  // separate reads
        }
        // Closing this end is what stops read_all in the main thread.
        pair.a.reset();
    });
    Reads reads;
    const auto ended = read_all(pair.b.get(), reads);
    writer.join();
    EXPECT_TRUE(ended.has_value());
    const std::vector<std::string> expected = {"\"Ping\"", "\"Pong\"", "{\"Ping\":null}", longer,
                                               "\"Ping\"", "[1,2]",    "\"Exit\""};
    EXPECT_EQ(reads.texts, expected);
    EXPECT_EQ(reads.overflows, 1U);
}

TEST(ReadFramed, ANonBlockingReadOfNothingWaitsAndAClosedPeerEnds) {
    Pair pair;
    MessageFramer framer;
    // With no other thread to write, a blocking read would hang here.
    auto nothing = read_framed(pair.b.get(), framer, MSG_DONTWAIT);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_TRUE(nothing->texts.empty());
    EXPECT_FALSE(nothing->ended);

    ASSERT_TRUE(write_all(pair.a.get(), "\"Ping\"").has_value());
    // Bytes sent before the close are still delivered, so the end shows only on the read after
    // them.
    pair.a.reset();
    auto last = read_framed(pair.b.get(), framer, MSG_DONTWAIT);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->texts, std::vector<std::string>{"\"Ping\""});
    EXPECT_FALSE(last->ended);
    auto end = read_framed(pair.b.get(), framer, MSG_DONTWAIT);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(end->ended);
}

TEST(ReadFramed, AFailedReadEndsTheLoopWithItsError) {
    // A peer that closes with bytes of ours unread resets the connection.
    Pair pair;
    ASSERT_TRUE(write_all(pair.b.get(), "\"Pong\"").has_value());
    pair.a.reset();
    Reads reads;
    const auto ended = read_all(pair.b.get(), reads);
    ASSERT_FALSE(ended.has_value());
    EXPECT_EQ(ended.error(), os_error(ECONNRESET));
    // The first read failed, so the callback was never called.
    EXPECT_TRUE(reads.texts.empty());
}

}  // namespace
}  // namespace common_brel
