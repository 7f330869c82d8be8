// The renderer's socket client against a real Unix-domain server in the test: framing of what
// arrives, the end of the stream, the check of the server's user and the one write per message.
#include "threads/ui_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common_brel/json.hpp"
#include "common_brel/message_framer.hpp"

namespace quor_tavrik {
namespace {

namespace fs = std::filesystem;
using common_brel::ServerMessage;
using namespace std::chrono_literals;

// A server on a real Unix-domain socket in a temporary folder of its own. send, receive and
// close_client act on the connection accepted last. The ones accepted earlier stay open in older_
// until close_older, so a test can end an old connection and a new one separately.
class TestServer {
  public:
    // The socket listens as soon as the constructor ends, so a client's connect can complete into
    // the queue before accept_client is called.
    explicit TestServer(int backlog = 4) {
        char pattern[] = "/tmp/quor_tavrik_socket_XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = dir_ + "/quorveldra.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The unchecked copy relies on the path being short: the folder is 30 characters and the
        // file name with its slash 16, so 46 plus the terminator, where sun_path on Linux holds
        // 108 bytes.
        std::strcpy(addr.sun_path, path_.c_str());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listener_, backlog), 0);
    }
    ~TestServer() {
        close_client();
        close_older();
        for (const int fd : fillers_) ::close(fd);
        close_listener();
        // Closing a bound Unix-domain socket leaves its file behind, so the folder is removed with
        // all it holds.
        fs::remove_all(dir_);
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] SocketPathSource source() const {
        // The path is copied into the function, so the source stays usable on a client's thread
        // without referring to this object. The name it is asked for is ignored.
        return [p = path_](std::string_view) -> quor::Result<std::string, common_brel::OsError> { return p; };
    }
    /// Accepts the next connection; the one accepted before, if any, is kept as an older one.
    void accept_client() {
        // After two calls client_ is the second connection and older_ holds the first. A
        // connection ended by close_client has left -1 here and is not kept.
        if (client_ >= 0) older_.push_back(client_);
        client_ = ::accept(listener_, nullptr, nullptr);
    }
    void close_older() {
        for (const int fd : older_) ::close(fd);
        // Emptying the list keeps the destructor's own call from closing the same descriptor
        // numbers again, which by then might belong to something else.
        older_.clear();
    }
    /// Fills the listen queue with connections of its own: a connect then waits for room.
    void stall() {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        for (;;) {
            // Non-blocking, because a blocking connect to a full queue would hang the test itself.
            // Here the first connect that finds no room fails at once and ends the loop.
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                return;
            }
            // The fillers are never accepted. They are kept only so that the destructor can close
            // them.
            fillers_.push_back(fd);
        }
    }
    /// Stops listening: a connect waiting for room fails.
    void close_listener() {
        // The -1 set below makes a second call harmless: a test may close the listener early and
        // the destructor calls this again.
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }
    void send(std::string_view bytes) const {
        // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
        // would kill the test program. A failed ASSERT leaves only this function, so the calling
        // test runs on.
        ASSERT_EQ(::send(client_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    [[nodiscard]] std::string receive(std::size_t n) const {
        std::string out(n, '\0');
        std::size_t got = 0;
        // One read on a stream may return only part of what was asked for, so reading goes on
        // until n bytes are there. The end of the stream or an error stops it early, but a peer
        // that stays open and sends too little keeps it waiting.
        while (got < n) {
            const ssize_t r = ::read(client_, out.data() + got, n - got);
            if (r <= 0) {
                break;
            }
            got += static_cast<std::size_t>(r);
        }
        // Cuts off the zero bytes that were never overwritten, so a short answer shows up as a
        // short string in the comparison.
        out.resize(got);
        return out;
    }
    void close_client() {
        if (client_ >= 0) {
            ::close(client_);
            // Marks the connection as gone, so that neither the destructor closes it twice nor
            // accept_client files it under the older ones.
            client_ = -1;
        }
    }

  private:
    std::string dir_;
    std::string path_;
    int listener_ = -1;
    int client_ = -1;
    std::vector<int> older_;
    std::vector<int> fillers_;
};

// The id also goes into both display names, so windows with different ids differ in more than one
// field. Fields not set here keep their defaults.
common_brel::RenderingWindow desktop(std::uint32_t id, std::string name) {
    common_brel::RenderingWindow w;
    w.id = id;
    w.name = "Display " + std::to_string(id);
    w.monitor_handle_name = std::move(name);
    w.friendly_name = "Unknown Display " + std::to_string(id);
    w.width = 1920;
    w.height = 1080;
    return w;
}

// One run of the socket client on its own thread, with the inbox and stream slot it shares with
// the test. Both are shared pointers, so two clients can be given the same pair to act as
// successive connections of one link.
struct Client {
    std::shared_ptr<Inbox> inbox = std::make_shared<Inbox>();
    std::shared_ptr<StreamSlot> stream = std::make_shared<StreamSlot>();
    std::thread thread;

    void start(const TestServer& server, std::uint32_t uid) {
        // The thread reads inbox and stream through this object when it runs, so a test that
        // replaces either must do so before calling start, and the object must outlive the thread.
        thread = std::thread(
            [this, source = server.source(), uid] { run_socket_client(inbox, stream, source, uid); });
    }
    void join() {
        if (thread.joinable()) {
            thread.join();
        }
    }
    // Destroying a std::thread that is still joinable terminates the program, so the destructor
    // waits for it. That wait ends only when run_socket_client returns.
    ~Client() { join(); }
};

// The server lives in the test's own process, so this is the user the client should find at the
// other end.
std::uint32_t me() {
    return static_cast<std::uint32_t>(::getuid());
}

TEST(UiSocket, MessagesAreCutFromTheStreamWhateverTheReadsHold) {
    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();

    // The 1500-character name makes the JSON longer than 1024 bytes, which the assertion below
    // confirms.
    const ServerMessage activate{ServerMessage::Activate{desktop(7, std::string(1500, 'n'))}};
    const std::string long_text = common_brel::to_json(activate);
    ASSERT_GT(long_text.size(), 1024U);

    server.send("\"Ping\"");
    server.send("\"Pong\"{\"Ping\":null}");  // two in one write
    // The first 700 bytes are an unfinished JSON value. They must be held until the rest comes,
    // not reported as invalid.
    server.send(long_text.substr(0, 700));   // one over several reads
    server.send(long_text.substr(700));
    server.send("\"Pang\"");  // not a message
    server.send("\"MoveMouseToTavrik\"");
    // Bytes already sent can still be read after the close. The client's thread ends only at the
    // end of the stream, so the close has to come before the join.
    server.close_client();
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();

    // Both spellings of Ping give the same message, the unknown one leaves no entry, and the final
    // Exit was never sent: the end of the stream queued it.
    const std::vector<ServerMessage> expected = {
        ServerMessage{ServerMessage::Ping{}},
        ServerMessage{ServerMessage::Pong{}},
        ServerMessage{ServerMessage::Ping{}},
        activate,
        ServerMessage{ServerMessage::MoveMouseToTavrik{}},
        ServerMessage{ServerMessage::Exit{}},
    };
    EXPECT_EQ(take_messages(*client.inbox), expected);
    EXPECT_FALSE(is_connected(*client.stream));
    EXPECT_NE(out.find("Successfully connected to UI socket.\nGot message: Ping\nGot message: Pong\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Got invalid message\nGot message: MoveMouseToTavrik\n"), std::string::npos) << out;
}

TEST(UiSocket, PongIsSixBytesInOneWrite) {
    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();
    // An accept on the server's side does not mean that the client has stored its connection yet,
    // and a message sent before that would have no stream to go to.
    while (!is_connected(*client.stream)) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(send_message(*client.stream, common_brel::ClientMessage::Pong));
    EXPECT_TRUE(send_message(*client.stream, common_brel::ClientMessage::Pong));
    // Each message is the four letters and two quotes, 6 bytes, with no separator or terminator,
    // so two of them make exactly 12.
    EXPECT_EQ(server.receive(12), "\"Pong\"\"Pong\"");
    server.close_client();
    client.join();
    (void)testing::internal::GetCapturedStdout();
    // The end of the connection has emptied the slot, so sending now reports failure.
    EXPECT_FALSE(send_message(*client.stream, common_brel::ClientMessage::Pong));
}

TEST(UiSocket, ServerOfAnotherUserIsRefused) {
    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    // Expecting a user id one above the real one makes the genuine server look like somebody
    // else's. No accept is needed, as the connect completes in the listen queue.
    client.start(server, me() + 1);
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test. Code 13 is EACCES.
    EXPECT_EQ(out.rfind("Failed to connect to socket: Some(OsError { code: 13,", 0), 0U) << out;
    EXPECT_FALSE(is_connected(*client.stream));
    // An attempt that never became a connection queues no Exit, so a refusal does not end the
    // renderer.
    EXPECT_TRUE(take_messages(*client.inbox).empty());
}

TEST(UiSocket, NoListenerIsAFailedAttempt) {
    Client client;
    testing::internal::CaptureStdout();
    // The thread is set up by hand because start takes its path from a TestServer, and this test
    // has none.
    client.thread = std::thread([&client] {
        run_socket_client(
            client.inbox, client.stream,
            [](std::string_view) {
                return quor::Result<std::string, common_brel::OsError>("/nonexistent/quorveldra.sock");
            },
            me());
    });
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Failed to connect to socket: Some(OsError { code: 2,", 0), 0U) << out;
}

// A control app that has stopped accepting, its listen queue full: the connect gives up.
TEST(UiSocket, AConnectToAQueueThatStaysFullGivesUp) {
    // With a backlog of 0 the queue is full after very few connections, and stall takes those
    // places before the client tries.
    TestServer server(0);
    server.stall();
    Client client;
    testing::internal::CaptureStdout();
    // Set by the client's thread and polled here, since a std::thread cannot be asked whether its
    // function has returned.
    std::atomic<bool> done = false;
    client.thread = std::thread([&client, &done, source = server.source()] {
        run_socket_client(client.inbox, client.stream, source, me());
        done = true;
    });
    // An upper limit that keeps a connect that never gives up from hanging the test, not the time
    // the connect is expected to take.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(done) << "the connect still waits";
    server.close_listener();  // lets a connect that still waits fail
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();
    // The whole output is compared. Code 110 is ETIMEDOUT on Linux, so the attempt must have ended
    // through its own time limit and not through the closing of the listener.
    EXPECT_EQ(
        out, "Failed to connect to socket: Some(OsError { code: 110, message: \"Connection timed out\" })\n");
    EXPECT_FALSE(is_connected(*client.stream));
}

// A new attempt is started only when none is under way.
TEST(UiSocket, AnAttemptStartsOnlyWhenNoneIsUnderWay) {
    auto inbox = std::make_shared<Inbox>();
    auto stream = std::make_shared<StreamSlot>();
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    // Holds the attempt at a known point, inside the lookup of the path, until the test releases
    // it. The locals are captured by reference, so the attempt must be over before the test
    // returns.
    SocketPathSource held = [&](std::string_view) -> quor::Result<std::string, common_brel::OsError> {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        return quor::Err{common_brel::os_error(ENOENT)};
    };
    testing::internal::CaptureStdout();
    // The call returns while the source is still held, which shows that the attempt runs on
    // another thread.
    EXPECT_TRUE(attempt_connection(inbox, stream, held));
    {
        std::unique_lock lock(mutex);
        // One condition variable serves both directions, and the predicate tells them apart. It
        // also covers the case where the source was entered before this wait began.
        changed.wait(lock, [&] { return entered; });
    }
    EXPECT_TRUE(attempt_under_way(*stream));
    EXPECT_FALSE(attempt_connection(inbox, stream, held));
    EXPECT_FALSE(attempt_connection(inbox, stream, held));
    {
        // Changing the flag under the mutex keeps the change from falling between the source's
        // check of it and its going to sleep, where the notification would be lost.
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    while (attempt_under_way(*stream)) std::this_thread::sleep_for(1ms);
    const std::string out = testing::internal::GetCapturedStdout();
    // Three calls but a single "Attempting" line: the two that were refused print nothing.
    EXPECT_EQ(
        out,
        "Attempting to connect to UI socket...\n"
        "Failed to connect to socket: Some(OsError { code: 2, message: \"No such file or directory\" })\n");

    testing::internal::CaptureStdout();
    const SocketPathSource absent = [](std::string_view) -> quor::Result<std::string, common_brel::OsError> {
        return quor::Err{common_brel::os_error(ENOENT)};
    };
    // Once the held attempt has ended, even in failure, the same slot accepts a new one.
    EXPECT_TRUE(attempt_connection(inbox, stream, absent));
    while (attempt_under_way(*stream)) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Attempting to connect to UI socket...\n", 0), 0U);
}

// When a newer connection has taken the place of an older one, the older one's end is not the end of
// the link: only the current connection's end queues Exit.
TEST(UiSocket, TheEndOfAReplacedConnectionIsNotTheEndOfTheLink) {
    Client first;
    Client second;
    TestServer server;  // goes first, so a failure does not leave a client thread reading
    // Both clients now share one inbox and one slot. This has to happen before second.start, whose
    // thread reads these members.
    second.inbox = first.inbox;
    second.stream = first.stream;
    testing::internal::CaptureStdout();
    first.start(server, me());
    server.accept_client();
    while (!is_connected(*first.stream)) std::this_thread::yield();
    // Started only after the first connection is in the slot, so it is certain which of the two
    // replaces the other.
    second.start(server, me());
    server.accept_client();
    server.send("\"Ping\"");  // on the newer connection, once it has been stored
    std::vector<ServerMessage> got;
    while (got.empty()) {
        got = take_messages(*first.inbox);
        std::this_thread::yield();
    }

    // Ends only the first connection, which the second accept moved to the older ones. Its thread
    // must return without emptying the slot or queueing anything.
    server.close_older();
    first.join();
    (void)testing::internal::GetCapturedStdout();  // the newer connection's thread prints no more
    EXPECT_TRUE(is_connected(*first.stream));
    // The answer is read only if the message was sent; otherwise receive would wait for bytes that
    // never come.
    if (send_message(*first.stream, common_brel::ClientMessage::Pong)) {
        EXPECT_EQ(server.receive(6), "\"Pong\"");
    }
    EXPECT_EQ(got, std::vector<ServerMessage>{ServerMessage{ServerMessage::Ping{}}});
    EXPECT_TRUE(take_messages(*first.inbox).empty());

    // Now the current connection ends, and this time the slot is emptied and a single Exit is
    // queued.
    server.close_client();
    second.join();
    EXPECT_FALSE(is_connected(*first.stream));
    EXPECT_EQ(take_messages(*first.inbox), std::vector<ServerMessage>{ServerMessage{ServerMessage::Exit{}}});
}

TEST(UiSocket, ControlSocketPathHonoursTheTestRoot) {
    char pattern[] = "/tmp/quor_tavrik_root_XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    ::setenv("QUOR_RUN_USER_ROOT", root.c_str(), 1);
    // The variable belongs to the whole process, so it is removed right after the call, before a
    // failed assertion can leave the test with it still set.
    auto path = control_socket_path("quorveldra.sock");
    ::unsetenv("QUOR_RUN_USER_ROOT");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, root + "/quorveldra.sock");
    fs::remove_all(root);
}

TEST(UiSocket, AFailedStatusQueryOfTheRunFolderFailsTheConnect) {
    char pattern[] = "/tmp/quor_tavrik_root_XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    // A plain file stands where the run folder should be, which gives code 20, ENOTDIR. The error
    // from the path source must reach the output unchanged.
    const std::string not_a_folder = root + "/file";
    std::ofstream(not_a_folder) << "x";
    ::setenv("QUOR_RUN_USER_ROOT", not_a_folder.c_str(), 1);
    Client client;
    testing::internal::CaptureStdout();
    client.thread =
        std::thread([&client] { run_socket_client(client.inbox, client.stream, control_socket_path, me()); });
    // The path is looked up on the client's thread, so the variable may be removed only after this
    // join.
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();
    ::unsetenv("QUOR_RUN_USER_ROOT");
    fs::remove_all(root);
    EXPECT_EQ(out, "Failed to connect to socket: Some(OsError { code: 20, message: \"Not a directory\" })\n");
}

// A peer that floods faster than frames take messages: the queue keeps its bound, the excess is lost,
// and the end of the stream still ends the renderer.
TEST(UiSocket, TheInboxKeepsItsBoundAndAlwaysTakesExit) {
    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();
    std::string pings;
    for (int i = 0; i < 1000; ++i) pings += "\"Ping\"";
    // 1000 messages of 6 bytes, 6000 in all. Nothing is taken from the inbox until the client has
    // ended, so the bound is certain to be reached.
    server.send(pings);
    server.send("\"Exit\"");
    server.close_client();
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();

    const auto messages = take_messages(*client.inbox);
    // The one entry above the bound is the Exit that was sent: it gets in although the queue is
    // full of pings.
    ASSERT_EQ(messages.size(), Inbox::max_messages + 1);
    for (std::size_t i = 0; i < Inbox::max_messages; ++i) EXPECT_TRUE(messages[i].is<ServerMessage::Ping>());
    EXPECT_TRUE(messages.back().is<ServerMessage::Exit>());
    EXPECT_EQ(client.inbox->dropped(), 1000 - Inbox::max_messages + 1);  // the end of stream's Exit too
    // Counts the notices in the output: however many messages are dropped in this one flood, it is
    // reported once.
    std::size_t said = 0;
    for (std::size_t at = out.find("Message queue full"); at != std::string::npos;
         at = out.find("Message queue full", at + 1))
        ++said;
    EXPECT_EQ(said, 1U) << out.substr(0, 2000);
}

// The frame loop's writes never wait for a peer that does not read; what it cannot take is lost, and
// messages still arrive.
TEST(UiSocket, WritesToAPeerThatNeverReadsNeverBlock) {
    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();
    while (!is_connected(*client.stream)) std::this_thread::yield();
    // 100000 messages of 6 bytes are 600000 bytes that nobody reads, enough to fill the socket's
    // buffer and then the writer's own. Each send must still report success, even when its message
    // is dropped.
    for (int i = 0; i < 100000; ++i) {
        ASSERT_TRUE(send_message(*client.stream, common_brel::ClientMessage::Pong));
        flush_stream(*client.stream);
    }
    {
        // The writer is shared with the client's thread, so it is looked at under the slot's
        // mutex.
        const std::lock_guard lock(client.stream->mutex);
        EXPECT_LE(client.stream->writer->pending(), common_brel::SocketWriter::max_pending);
        EXPECT_GT(client.stream->writer->dropped(), 0U);
    }
    // The two directions of the socket are buffered separately, so a full outgoing side must not
    // keep this from being read.
    server.send("\"Exit\"");
    std::vector<ServerMessage> got;
    while (got.empty()) {
        got = take_messages(*client.inbox);
        std::this_thread::yield();
    }
    EXPECT_EQ(got, std::vector<ServerMessage>{ServerMessage{ServerMessage::Exit{}}});
    server.close_client();
    client.join();
    (void)testing::internal::GetCapturedStdout();
}

// The longest message read is 64 KiB: one of exactly that size arrives, one byte longer is dropped and
// the next message is read in step.
TEST(UiSocket, AMessageOfTheBoundArrivesAndOneByteLongerIsDropped) {
    // Measures the JSON with an empty handle name, then fills that name up to the wanted size. If
    // the bare text were 200 bytes, a size of 65536 would take 65336 letters, each adding one byte
    // because none needs escaping.
    const auto activate_of_size = [](std::size_t size) {
        common_brel::RenderingWindow w = desktop(9, "");
        const std::size_t bare = common_brel::to_json(ServerMessage{ServerMessage::Activate{w}}).size();
        w.monitor_handle_name.assign(size - bare, 'm');
        return ServerMessage{ServerMessage::Activate{w}};
    };
    const std::size_t bound = common_brel::MessageFramer::max_buffered;
    const ServerMessage at_bound = activate_of_size(bound);
    const ServerMessage past_bound = activate_of_size(bound + 1);
    ASSERT_EQ(common_brel::to_json(at_bound).size(), bound);
    ASSERT_EQ(common_brel::to_json(past_bound).size(), bound + 1);

    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();
    server.send(common_brel::to_json(at_bound));
    server.send(common_brel::to_json(past_bound));
    server.send("\"Ping\"");
    server.close_client();
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();

    const auto messages = take_messages(*client.inbox);
    // The message of exactly the bound, the Ping and the Exit from the end of the stream; the
    // longer one is missing.
    ASSERT_EQ(messages.size(), 3U);
    EXPECT_TRUE(messages[0] == at_bound);
    EXPECT_TRUE(messages[1].is<ServerMessage::Ping>());
    EXPECT_TRUE(messages[2].is<ServerMessage::Exit>());
    EXPECT_NE(out.find("\nGot invalid message\nGot message: Ping\n"), std::string::npos)
        << out.substr(0, 200);
}

// An Activate broken by one byte in its first field, whose names are those of messages: nothing in it
// is taken as a message, and the next write is read in step.
TEST(UiSocket, NoPartOfABrokenMessageIsTakenAsAMessage) {
    common_brel::RenderingWindow w = desktop(3, "MoveMouseToTavrik");
    w.name = "Exit";
    w.friendly_name = "Ping";
    std::string broken = common_brel::to_json(ServerMessage{ServerMessage::Activate{w}});
    // {"Activate": takes up positions 0 to 11, its colon being the last. Searching from 12 skips
    // that one and finds the colon after "id", at position 17.
    broken[broken.find(':', 12)] = ';';  // {"Activate":{"id";3,"name":"Exit",...

    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();
    // Behind a good message in the same write, so it has been read before the next write.
    server.send("\"MoveMouseToTavrik\"" + broken);
    std::vector<ServerMessage> first;
    while (first.empty()) {
        first = take_messages(*client.inbox);
        std::this_thread::yield();
    }
    server.send("\"Pong\"");
    server.close_client();
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(first, std::vector<ServerMessage>{ServerMessage{ServerMessage::MoveMouseToTavrik{}}});
    EXPECT_EQ(take_messages(*client.inbox),
              (std::vector<ServerMessage>{ServerMessage{ServerMessage::Pong{}},
                                          ServerMessage{ServerMessage::Exit{}}}));
    // The exact output shows that the broken message is reported once as a whole, not once for
    // each piece that could be read as a message.
    EXPECT_EQ(out,
              "Successfully connected to UI socket.\nGot message: MoveMouseToTavrik\nGot invalid message\n"
              "Got message: Pong\n");
}

// One stray write costs only itself: the next write is read in step.
TEST(UiSocket, StrayBytesCostOnlyTheWriteTheyCameIn) {
    TestServer server;
    Client client;
    testing::internal::CaptureStdout();
    client.start(server, me());
    server.accept_client();
    // Collects messages until n have come, as one call to take_messages may return none or
    // several. It has no time limit.
    auto wait_for = [&client](std::size_t n) {
        std::vector<ServerMessage> got;
        while (got.size() < n) {
            for (auto& m : take_messages(*client.inbox)) got.push_back(std::move(m));
            std::this_thread::yield();
        }
        return got;
    };
    const ServerMessage ping{ServerMessage::Ping{}};
    const ServerMessage move{ServerMessage::MoveMouseToTavrik{}};
    // Each bad write comes behind a good one in the same write, so it has been read before the next.
    for (const char* stray : {"\"", "[[[", "{\"Activate\":{\"id\":"}) {
        // All three strays are unfinished rather than plainly wrong: an open string, open arrays
        // and a cut-off Activate. A reader that simply waited for the rest would swallow the next
        // message as part of them.
        server.send(std::string("\"Ping\"") + stray);
        EXPECT_EQ(wait_for(1), std::vector<ServerMessage>{ping}) << stray;
        server.send("\"MoveMouseToTavrik\"");
        // Exactly this one message must come out, so the stray bytes were discarded before the new
        // write was read.
        EXPECT_EQ(wait_for(1), std::vector<ServerMessage>{move}) << stray;
    }
    server.close_client();
    client.join();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Got message: Ping\nGot invalid message\nGot message: MoveMouseToTavrik\n"),
              std::string::npos)
        << out;
}

}  // namespace
}  // namespace quor_tavrik
