#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common_brel/json.hpp"
#include "common_brel/socket_writer.hpp"
#include "services/tavrik_service.hpp"
#include "test_support.hpp"

namespace quor_veldra {
namespace {

using common_brel::ClientMessage;
using common_brel::ServerMessage;
namespace fs = std::filesystem;

// A renderer end of the socket, in the test.
class Client {
  public:
    explicit Client(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed struct supplies the
        // terminator.
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // The result is kept and not asserted, so a test can check connected() where it matters.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { close(); }
    [[nodiscard]] bool connected() const { return connected_; }
    void write(std::string_view bytes) const {
        // ASSERT_EQ returns from this helper only; the calling test records the failure but runs
        // on.
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    /// Everything until `n` bytes came or the stream ended; "" at once at end of stream.
    std::string read_some() const {
        char buf[4096];
        // A single read: it waits for the first bytes and may return just part of what was sent,
        // so a caller that needs more has to loop. An error looks the same as end of stream.
        ssize_t n = ::read(fd_, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second call harmless, as the destructor closes again after a test has closed by
        // hand.
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    bool connected_ = false;
};

class SocketServerTest : public ::testing::Test {
  protected:
    // The server looks for a folder named after the user id below run_user_root, so it is made
    // here. The fallback names a folder that does not exist, which keeps the socket inside run.
    SocketServerTest() {
        fs::create_directories(dir_.path() / "run" / std::to_string(::geteuid()));
        options_.dirs.run_user_root = (dir_.path() / "run").string();
        options_.dirs.fallback_dir = (dir_.path() / "none").string();
        options_.dirs.uid = ::geteuid();
    }

    TavrikService start(common_brel::Sender<ClientMessage> listener) {
        // The program path names nothing that exists, so the only renderers are the Client objects
        // of the test.
        TavrikService service("/nonexistent/quor_tavrik", options_);
        service.set_listener(std::move(listener));
        return service;
    }

    std::optional<ClientMessage> next(common_brel::Receiver<ClientMessage>& rx) {
        // Bounded, so a message that never comes gives an empty optional and a failed comparison,
        // not a hang.
        return rx.recv_for(std::chrono::seconds(20));
    }

    // The service is a local of each test, so it is gone before the capture and the folder it uses
    // are destroyed.
    test::LogCapture capture_;
    test::TempDir dir_;
    ServerOptions options_;
};

TEST_F(SocketServerTest, ConnectedMessagesAndDisconnectedReachTheListener) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    auto path = service.socket_file();
    EXPECT_EQ(path, (dir_.path() / "run" / std::to_string(::geteuid()) / "quorveldra.sock").string());
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(capture_.contains("INFO: Started Server"));

    Client client(path);
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    // Back to back in one write, then one split over two writes, then garbage in between.
    client.write("\"Pong\"\"Ping\"");
    EXPECT_EQ(next(rx), ClientMessage::Pong);
    EXPECT_EQ(next(rx), ClientMessage::Ping);
    client.write("\"Po");
    client.write("ng\"");
    EXPECT_EQ(next(rx), ClientMessage::Pong);
    // What follows garbage in its write is dropped; the next write is read in step.
    client.write("\xff\xfe}garbage \"Nope\" \"Pong\"");
    ASSERT_TRUE(test::eventually([&] { return capture_.contains("INFO: Got invalid message"); }));
    client.write("\"Pong\"");
    EXPECT_EQ(next(rx), ClientMessage::Pong);
    EXPECT_EQ(capture_.count("INFO: Got invalid message"), 1u);

    client.close();
    EXPECT_EQ(next(rx), ClientMessage::Disconnected);
    EXPECT_TRUE(test::eventually([&] { return capture_.contains("INFO: Connection closed by peer."); }));
}

TEST_F(SocketServerTest, SendsGoToTheNewestConnectionAndTheOlderOneIsShutForWriting) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));

    // With no connection yet, the error comes back in the send's result.
    auto before = service.send_event(ServerMessage{ServerMessage::MoveMouseToTavrik{}}).result();
    ASSERT_FALSE(before.has_value());
    EXPECT_EQ(before.error().message, "Sender is not available");
    // This form returns no result to the caller, so a failure shows up only in the log.
    service.send_event_spawn(ServerMessage{ServerMessage::MoveMouseToTavrik{}});
    EXPECT_TRUE(test::eventually(
        [&] { return capture_.contains("ERROR: Error sending event: Sender is not available"); }));

    Client first(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    // Stored before Connected was reported: this send reaches the first connection.
    ASSERT_TRUE(service.send_event(ServerMessage{ServerMessage::Ping{}}).result().has_value());
    EXPECT_EQ(first.read_some(), "\"Ping\"");

    Client second(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    common_brel::RenderingWindow w;
    w.id = 3;
    ServerMessage activate{ServerMessage::Activate{w}};
    ASSERT_TRUE(service.send_event(activate).result().has_value());
    // Arrives on the second connection as exactly the JSON text of the message, with nothing
    // around it.
    EXPECT_EQ(second.read_some(), common_brel::to_json(activate));
    EXPECT_EQ(first.read_some(), "");  // end of stream for the replaced one

    // The first connection is still read and reports its own end.
    first.write("\"Pong\"");
    EXPECT_EQ(next(rx), ClientMessage::Pong);
    first.close();
    EXPECT_EQ(next(rx), ClientMessage::Disconnected);

    // After the newest connection has gone, a send fails in the write but completes with success.
    second.close();
    EXPECT_EQ(next(rx), ClientMessage::Disconnected);
    bool logged = false;
    // The result is success even when the write fails, so the log is the only sign; sending stops
    // once the line appears, after five tries at most.
    for (int i = 0; i < 5 && !logged; ++i) {
        EXPECT_TRUE(
            service.send_event(ServerMessage{ServerMessage::MoveMouseToTavrik{}}).result().has_value());
        for (const auto& l : capture_.lines())
            logged = logged || l.starts_with("ERROR: Error sending event: Broken pipe");
    }
    EXPECT_TRUE(logged);
}

TEST_F(SocketServerTest, ListenerReplacedAndRemovedWithoutASecondServer) {
    auto [tx1, rx1] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx1));
    auto [tx2, rx2] = common_brel::channel<ClientMessage>();
    service.set_listener(std::move(tx2));
    // Closed means the service let go of the old sender, so the previous listener learns that
    // nothing more will come.
    EXPECT_TRUE(rx1.closed());
    EXPECT_EQ(capture_.count("INFO: Started Server"), 1u);

    service.remove_listener();
    EXPECT_TRUE(rx2.closed());
    Client client(service.socket_file());
    // Waits until the server has taken the connection, so Connected falls in the time without a
    // listener and cannot reach the one set later.
    ASSERT_TRUE(test::eventually([&] { return capture_.contains("INFO: Got a connection"); }));
    client.write("\"Pong\"}");  // the stray brace tells when the reader has been through both
    ASSERT_TRUE(test::eventually([&] { return capture_.contains("INFO: Got invalid message"); }));

    auto [tx3, rx3] = common_brel::channel<ClientMessage>();
    service.set_listener(std::move(tx3));
    client.write("\"Ping\"");
    EXPECT_EQ(next(rx3), ClientMessage::Ping);  // nothing kept from while no one listened
}

TEST_F(SocketServerTest, StaleSocketFileDoesNotStopTheServer) {
    auto stale = dir_.path() / "run" / std::to_string(::geteuid()) / "quorveldra.sock";
    // A plain file, not a socket, holds the name; binding would fail unless the server removed it
    // first.
    std::ofstream(stale) << "left over";
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    Client client(service.socket_file());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
}

TEST_F(SocketServerTest, PeerOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the peer as nobody";
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    // Open the way to the file as a careless set-up might, so only the peer check stands.
    for (auto p = fs::path(service.socket_file()).parent_path(); p != dir_.path().parent_path();
         p = p.parent_path())
        fs::permissions(p, fs::perms::all, fs::perm_options::add);
    fs::permissions(service.socket_file(), fs::perms::all);

    const auto peer_program = test::for_another_user(dir_.path() / "peer", SOCKET_PEER_PATH);
    const std::string command = peer_program.environment +
                                " setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                                peer_program.program.string() + " " + service.socket_file() + " 2>&1";
    FILE* peer = ::popen(command.c_str(), "r");
    ASSERT_NE(peer, nullptr);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, peer)) out += buf;
    ::pclose(peer);
    EXPECT_EQ(out, "connected\neof\n");
    EXPECT_TRUE(test::eventually([&] {
        for (const auto& l : capture_.lines())
            if (l.starts_with("ERROR: Refused a connection from user id ")) return true;
        return false;
    }));
    EXPECT_FALSE(rx.try_recv().has_value());  // no Connected, no Pong
    auto result = service.send_event(ServerMessage{ServerMessage::Ping{}}).result();
    EXPECT_FALSE(result.has_value());
}

std::size_t thread_count() {
    std::size_t n = 0;
    // Linux lists one folder here for each thread of the process.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// A renderer that stops reading must not hold up later sends, the accept loop or a newer renderer.
TEST_F(SocketServerTest, APeerThatNeverReadsHoldsUpNothing) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    Client stuck(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    common_brel::RenderingWindow w;
    // Makes each message more than 1000 bytes long, so 2000 of them come to over 2 MB, more than
    // the socket and the writer's queue hold together.
    w.name = std::string(1000, 'n');
    const ServerMessage activate{ServerMessage::Activate{w}};
    std::vector<QFuture<SendResult>> sends;
    for (int i = 0; i < 2000; ++i) sends.push_back(service.send_event(activate));
    // Dropped sends complete with success too; what matters is that every future finishes although
    // the peer never reads.
    for (auto& f : sends) EXPECT_TRUE(f.result().has_value());
    // Error 11 is what a non-blocking write gives when the socket is full, so the server did not
    // wait for the peer.
    EXPECT_TRUE(
        capture_.contains("ERROR: Error sending event: Resource temporarily unavailable (os error 11)"));
    // What waits stays within the writer's bound, whatever the number of sends.
    EXPECT_LE(service.link_counters().pending, common_brel::SocketWriter::max_pending);

    // The stuck peer still holds the writer's buffer full; a newer renderer is served at once.
    Client fresh(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    ASSERT_TRUE(service.send_event(ServerMessage{ServerMessage::Ping{}}).result().has_value());
    EXPECT_EQ(fresh.read_some(), "\"Ping\"");
}

// What the socket takes later still goes out, whole and in order, without another send to push it.
TEST_F(SocketServerTest, WhatWaitsGoesOutOnceThePeerReadsAgain) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    Client slow(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    common_brel::RenderingWindow w;
    w.name = std::string(1000, 'n');
    const std::string text = common_brel::to_json(ServerMessage{ServerMessage::Activate{w}});
    std::size_t sent = 0;
    // Sends until the first drop, which is the moment when both the socket and the queue are full.
    while (service.link_counters().dropped == 0) {
        ASSERT_TRUE(service.send_event(ServerMessage{ServerMessage::Activate{w}}).result().has_value());
        ++sent;
        ASSERT_LE(service.link_counters().pending, common_brel::SocketWriter::max_pending);
    }
    // Without something still waiting, the reads below would not show that the server sends it on
    // later.
    ASSERT_GT(service.link_counters().pending, 0U);
    std::string got;
    // The last send counted was the dropped one. If the 300th is dropped, 299 whole texts must
    // arrive.
    const std::size_t expected = (sent - 1) * text.size();
    while (got.size() < expected) {
        const std::string some = slow.read_some();
        // An empty read means the stream ended early; stopping here keeps the loop from spinning
        // forever.
        ASSERT_FALSE(some.empty());
        got += some;
    }
    EXPECT_EQ(got.size(), expected);
    // The right length with a whole message at the tail shows that the drop left no partial text
    // behind.
    EXPECT_EQ(got.substr(got.size() - text.size()), text);
    EXPECT_EQ(service.link_counters().pending, 0U);
}

// Held connections cost no thread each; beyond the bound the oldest are closed.
TEST_F(SocketServerTest, ManyHeldConnectionsAreReadByOneThread) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    // Taken after the start, so the server's own threads are already counted.
    const std::size_t threads_before = thread_count();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<Client>(service.socket_file()));
        // Waiting for each Connected keeps the clients from piling up in the socket's queue of
        // unaccepted connections.
        ASSERT_EQ(next(rx), ClientMessage::Connected);
    }
    // One extra thread is allowed for all 200 clients; a thread for each connection would go far
    // beyond it.
    EXPECT_LE(thread_count(), threads_before + 1);
    // More clients connect than may be held, so the count stops at the bound.
    EXPECT_EQ(service.link_counters().open_connections, TavrikService::max_connections);
    // The newest is still read.
    clients.back()->write("\"Pong\"");
    EXPECT_EQ(next(rx), ClientMessage::Pong);
}

// One stray write costs only itself: the renderer's next write is read in step.
TEST_F(SocketServerTest, StrayBytesCostOnlyTheWriteTheyCameIn) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    Client client(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    std::size_t invalid = 0;
    // Each piece is unfinished JSON: an open string, open arrays, an object without its value. A
    // reader that waited for the end would swallow the next write.
    for (const char* stray : {"\"", "[[[", "{\"Pong\":"}) {
        // Behind a good message in the same write, so it has been read before the next write.
        client.write(std::string("\"Pong\"") + stray);
        EXPECT_EQ(next(rx), ClientMessage::Pong) << stray;
        client.write("\"Ping\"");
        EXPECT_EQ(next(rx), ClientMessage::Ping) << stray;
        // Rises by exactly one a round, 1, 2, 3, so the stray piece is reported once and the Ping
        // after it is not.
        EXPECT_EQ(capture_.count("INFO: Got invalid message"), ++invalid) << stray;
    }
}

TEST_F(SocketServerTest, ConnectedAndDisconnectedFromTheWireAreInvalid) {
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    Client client(service.socket_file());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
    // The server itself reports these two for a connection, so a peer must not be able to forge
    // them, either as a bare string or as an object.
    client.write("\"Connected\"{\"Disconnected\":null}\"Pong\"");
    // Pong is the very next message, so neither of the two before it reached the listener.
    EXPECT_EQ(next(rx), ClientMessage::Pong);
    EXPECT_EQ(capture_.count("INFO: Got invalid message"), 2u);
}

// Something in the way of the socket file is logged, and the server binds once it has gone.
TEST_F(SocketServerTest, ABindFailureIsLoggedAndTriedAgain) {
    const auto file = dir_.path() / "run" / std::to_string(::geteuid()) / "quorveldra.sock";
    // A folder with something in it cannot be unlinked like a stale file, so the bind has to fail.
    fs::create_directories(file / "in_the_way");
    // Short, so the retry comes well within the wait below.
    options_.bind_retry = std::chrono::milliseconds(50);
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    // The path stays empty until a bind succeeds, which lets callers tell that there is no server
    // yet.
    EXPECT_EQ(service.socket_file(), "");
    EXPECT_TRUE(capture_.contains("ERROR: Failed to start the socket server: bind " + file.string() +
                                  ": Address already in use (os error 98)"));
    EXPECT_FALSE(capture_.contains("INFO: Started Server"));
    fs::remove_all(file);
    // Nothing calls set_listener again; the server's own retry has to find the name free.
    ASSERT_TRUE(test::eventually([&] { return !service.socket_file().empty(); }));
    EXPECT_TRUE(capture_.contains("INFO: Started Server"));
    Client client(service.socket_file());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
}

// Lines of the log that start with `prefix`.
std::vector<std::string> lines_starting(const test::LogCapture& log, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : log.lines())
        if (l.starts_with(prefix)) out.push_back(l);
    return out;
}

// A refused folder, then a file in the way: each reason is logged and reported once while the waits
// between attempts double up to their limit, and the server binds once the way is clear.
TEST_F(SocketServerTest, AServerThatCannotStartTellsEachReasonOnceAndWaitsLongerEachTime) {
    const fs::path folder = dir_.path() / "shared";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::all);
    options_.dirs.run_user_root = (dir_.path() / "no_run").string();
    options_.dirs.fallback_dir = folder.string();
    options_.bind_retry = std::chrono::milliseconds(20);
    options_.bind_retry_max = std::chrono::milliseconds(160);
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto [failures_tx, failures] = common_brel::channel<std::string>();
    TavrikService service("/nonexistent/quor_tavrik", options_);
    service.set_listener(std::move(tx), std::move(failures_tx));

    const std::string refused =
        "Failed to start the socket server: socket folder " + folder.string() + " is writable by others";
    EXPECT_EQ(failures.recv_for(std::chrono::seconds(20)), refused);
    const std::vector<std::string> waits = {"0.02 s", "0.04 s", "0.08 s", "0.16 s"};
    const std::string wait_prefix = "INFO: Trying to start the socket server again in ";
    ASSERT_TRUE(
        test::eventually([&] { return lines_starting(capture_, wait_prefix).size() == waits.size(); }));
    // A few more attempts at the longest wait add nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    std::vector<std::string> expected_waits;
    for (const auto& w : waits) expected_waits.push_back(wait_prefix + w);
    EXPECT_EQ(lines_starting(capture_, wait_prefix), expected_waits);
    EXPECT_EQ(lines_starting(capture_, "ERROR: "), std::vector<std::string>{"ERROR: " + refused});
    EXPECT_FALSE(failures.try_recv().has_value());

    // A page that registers now hears the reason that stands.
    auto [later_tx, later] = common_brel::channel<std::string>();
    auto [tx2, rx2] = common_brel::channel<ClientMessage>();
    service.set_listener(std::move(tx2), std::move(later_tx));
    EXPECT_EQ(later.recv_for(std::chrono::seconds(20)), refused);

    // Another reason is told once too.
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / "quorveldra.sock";
    fs::create_directories(file / "in_the_way");
    const std::string in_use =
        "Failed to start the socket server: bind " + file.string() + ": Address already in use (os error 98)";
    EXPECT_EQ(later.recv_for(std::chrono::seconds(20)), in_use);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(lines_starting(capture_, "ERROR: "),
              (std::vector<std::string>{"ERROR: " + refused, "ERROR: " + in_use}));
    EXPECT_FALSE(later.try_recv().has_value());

    fs::remove_all(file);
    ASSERT_TRUE(test::eventually([&] { return !service.socket_file().empty(); }));
    EXPECT_TRUE(capture_.contains("INFO: Started Server"));
    Client client(service.socket_file());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(next(rx2), ClientMessage::Connected);
    // Nothing stands any more for a page that comes now.
    auto [last_tx, last] = common_brel::channel<std::string>();
    auto [tx3, rx3] = common_brel::channel<ClientMessage>();
    service.set_listener(std::move(tx3), std::move(last_tx));
    EXPECT_FALSE(last.try_recv().has_value());
}

// While another control app holds the lock beside the socket, the server keeps off its socket, even
// one that looks stale, and says why.
TEST_F(SocketServerTest, TheServerLeavesTheSocketOfAControlAppThatHoldsTheLock) {
    const fs::path run = dir_.path() / "run" / std::to_string(::geteuid());
    const std::string lock = (run / "quorveldra.lock").string();
    const int other = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    std::ofstream(run / "quorveldra.sock") << "the other app's";
    options_.bind_retry = std::chrono::milliseconds(20);
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto [failures_tx, failures] = common_brel::channel<std::string>();
    TavrikService service("/nonexistent/quor_tavrik", options_);
    service.set_listener(std::move(tx), std::move(failures_tx));
    EXPECT_EQ(failures.recv_for(std::chrono::seconds(20)),
              "Failed to start the socket server: QuorVeldra is already running");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fs::is_regular_file(run / "quorveldra.sock"));
    EXPECT_EQ(service.socket_file(), "");

    // Once the other app has ended, its lock goes with it and the server takes over.
    ::close(other);
    ASSERT_TRUE(test::eventually([&] { return !service.socket_file().empty(); }));
    Client client(service.socket_file());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
}

TEST_F(SocketServerTest, ADanglingLinkAtTheSocketFileIsRemoved) {
    const auto file = dir_.path() / "run" / std::to_string(::geteuid()) / "quorveldra.sock";
    // The link's target does not exist. A check that follows links would report no file, yet bind
    // would still find the name taken, so the link itself has to be removed.
    fs::create_symlink("/nonexistent/x", file);
    auto [tx, rx] = common_brel::channel<ClientMessage>();
    auto service = start(std::move(tx));
    Client client(service.socket_file());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(next(rx), ClientMessage::Connected);
}

}  // namespace
}  // namespace quor_veldra
