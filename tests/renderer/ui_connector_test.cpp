// The renderer's connection to the control app in an engine world with a manual clock: attempts every
// 2 s of engine time while disconnected, never two at a time, none while connected.
#include "plugins/ui_connector.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "common_brel/data/cli_args.hpp"
#include "engine/time.hpp"
#include "output.hpp"

namespace quor_tavrik {
namespace {

using namespace std::chrono_literals;
using Path = quor::Result<std::string, common_brel::OsError>;

constexpr const char* attempting = "Attempting to connect to UI socket...";

class Connector : public testing::Test {
  protected:
    engine::App app;

    // Started by the control app, a quarter of a second a frame, connecting through `path`.
    void build(SocketPathSource path) {
        app.add_plugins(engine::TimePlugin{});
        app.world().resource<engine::TimeUpdateStrategy>().manual_step = 250ms;
        common_brel::CliArgs cli;
        cli.monitor = common_brel::RenderingWindow{};
        app.insert_resource(cli);
        app.add_plugins(UiConnectorPlugin{});
        socket().path = std::move(path);
    }
    LocalSocket& socket() { return app.world().resource<LocalSocket>(); }

    // Runs `frames` frames, each marked in the output, and waits after each for an attempt it started to
    // end unless `keep_waiting` says it is held on purpose.
    void run(int frames, int& frame, const std::function<bool(int)>& keep_waiting = {}) {
        for (int i = 0; i < frames; ++i) {
            ++frame;
            print_line("frame " + std::to_string(frame));
            app.update();
            if (keep_waiting && keep_waiting(frame)) continue;
            while (attempt_under_way(*socket().stream)) std::this_thread::sleep_for(1ms);
        }
    }
};

// The frames whose marks are followed by a line starting with `prefix`.
std::vector<int> frames_with(const std::string& out, const std::string& prefix) {
    std::vector<int> frames;
    int frame = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("frame ", 0) == 0) frame = std::stoi(line.substr(6));
        if (line.rfind(prefix, 0) == 0) frames.push_back(frame);
    }
    return frames;
}

Path no_socket(std::string_view) {
    return quor::Err{common_brel::os_error(ENOENT)};
}

TEST_F(Connector, AttemptsComeEveryTwoSecondsWhileDisconnected) {
    build(no_socket);
    testing::internal::CaptureStdout();
    int frame = 0;
    run(25, frame);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames_with(out, attempting), (std::vector<int>{8, 16, 24})) << out;
    EXPECT_EQ(frames_with(out, "Failed to connect to socket: Some(OsError { code: 2,"),
              (std::vector<int>{8, 16, 24}))
        << out;
}

// An attempt that falls due while the one before still waits is passed over; the pacing goes on.
TEST_F(Connector, AnAttemptStillUnderWayHoldsBackTheNext) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    build([&](std::string_view) -> Path {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return released; });
        return quor::Err{common_brel::os_error(ENOENT)};
    });
    testing::internal::CaptureStdout();
    int frame = 0;
    run(20, frame, [&](int) { return true; });  // to 5 s, the attempt at 2 s held
    EXPECT_TRUE(attempt_under_way(*socket().stream));
    {
        const std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    while (attempt_under_way(*socket().stream)) std::this_thread::sleep_for(1ms);
    run(13, frame);  // to 8.25 s
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames_with(out, attempting), (std::vector<int>{8, 24, 32})) << out;
}

// While connected no attempt is made and the pacing timer stands still; a connection that came up
// after the run condition was evaluated is seen by the system itself.
TEST_F(Connector, NoAttemptWhileConnected) {
    build(no_socket);
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    {
        const std::lock_guard lock(socket().stream->mutex);
        socket().stream->writer.emplace(fds[0]);
    }
    testing::internal::CaptureStdout();
    int frame = 0;
    run(12, frame);
    try_connect_system(app.world());
    const std::string connected = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(frames_with(connected, attempting).empty()) << connected;
    EXPECT_EQ(frames_with(connected, "Already connected to UI socket."), std::vector<int>{12}) << connected;
    EXPECT_EQ(app.world().resource<ConnectionTimer>().timer.elapsed(), engine::Duration{0});

    {
        const std::lock_guard lock(socket().stream->mutex);
        socket().stream->writer.reset();
    }
    testing::internal::CaptureStdout();
    run(8, frame);
    const std::string disconnected = testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames_with(disconnected, attempting), std::vector<int>{20}) << disconnected;
    ::close(fds[1]);
}

}  // namespace
}  // namespace quor_tavrik
