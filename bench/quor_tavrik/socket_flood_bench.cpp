// A control app that floods Pings for two seconds and never reads the Pongs, against the renderer's
// socket client and a frame loop at 60 frames per second: the longest frame's socket work, the
// inbox's fullest, what was dropped, the growth of resident memory, and how soon an Exit sent after
// the flood reaches the frame loop.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "threads/ui_socket.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using quor_tavrik::Inbox;
using quor_tavrik::StreamSlot;

// Finds the VmRSS line of the process status; stol skips the blanks after the six-character label
// and stops at the unit. Gives -1 when there is no such line.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// This thread plays both the server that accepts the connection and the frame loop; the client and
// the flood each get a thread of their own.
void BM_FloodFromAServerThatNeverReads(benchmark::State& state) {
    char pattern[] = "/tmp/quor_flood_XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string path = dir + "/quorveldra.sock";
    // Bound and listening before the client thread starts, so its connect finds the socket.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    (void)::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    (void)::listen(listener, 1);
    // The client prints a line per message; keep them off the report.
    std::fflush(stdout);
    // Keeps the real stdout open so that it can be put back after the run; descriptor 1 is shared
    // by all threads.
    const int saved_stdout = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, 1);

    for (auto _ : state) {
        // New for each iteration, so drop counts don't carry over.
        auto inbox = std::make_shared<Inbox>();
        auto stream = std::make_shared<StreamSlot>();
        std::thread client([&] {
            quor_tavrik::run_socket_client(
                inbox, stream,
                [&](std::string_view) -> quor::Result<std::string, common_brel::OsError> { return path; },
                static_cast<std::uint32_t>(::getuid()));
        });
        const int server = ::accept(listener, nullptr, nullptr);
        while (!quor_tavrik::is_connected(*stream)) std::this_thread::yield();

        // Taken once the client is connected, so its start-up isn't counted as growth.
        const long rss_before = resident_kib();
        std::atomic<bool> flooding = true;
        // A plain integer is enough: the flood thread alone writes it, and it is read only after
        // the join.
        std::uint64_t pings = 0;
        std::thread flood([&] {
            std::string chunk;
            // 10,000 messages of six bytes, back to back with no separator: 60,000 bytes a send.
            for (int i = 0; i < 10000; ++i) chunk += "\"Ping\"";
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (Clock::now() < until) {
                // Blocks while the socket buffer is full, so the client's reading sets the pace.
                // MSG_NOSIGNAL turns a closed peer into an error that ends the loop, where SIGPIPE
                // would end the process.
                if (::send(server, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
                pings += 10000;
            }
            flooding = false;
        });
        std::size_t fullest = 0;
        Clock::duration longest{};
        // One frame: empty the inbox, flush what earlier frames left queued, then answer each
        // Ping. Returns whether an Exit was among the messages, after handling the whole batch.
        auto frame = [&] {
            const auto start = Clock::now();
            const auto messages = quor_tavrik::take_messages(*inbox);
            fullest = std::max(fullest, messages.size());
            quor_tavrik::flush_stream(*stream);
            bool exit = false;
            for (const auto& m : messages) {
                if (m.is<common_brel::ServerMessage::Ping>()) {
                    (void)quor_tavrik::send_message(*stream, common_brel::ClientMessage::Pong);
                }
                exit = exit || m.is<common_brel::ServerMessage::Exit>();
            }
            // Measured before the sleep, so only the socket work counts.
            longest = std::max(longest, Clock::now() - start);
            std::this_thread::sleep_for(std::chrono::microseconds(16667));
            return exit;
        };
        while (flooding) (void)frame();
        // After the join nothing else writes to the socket, so the Exit follows the last Ping.
        flood.join();
        const long rss_after = resident_kib();
        const auto exit_sent = Clock::now();
        (void)::send(server, "\"Exit\"", 6, MSG_NOSIGNAL);
        while (!frame()) {
        }
        // Read after the sleep of the frame that found the Exit, so the result is at least 16.7
        // ms.
        const auto exit_seen = Clock::now();

        state.counters["pings_sent"] = static_cast<double>(pings);
        state.counters["inbox_fullest"] = static_cast<double>(fullest);
        state.counters["inbox_dropped"] = static_cast<double>(inbox->dropped());
        {
            // The writer is reached under the stream's mutex, as the client thread is still
            // running.
            const std::lock_guard lock(stream->mutex);
            state.counters["pongs_dropped"] = static_cast<double>(stream->writer->dropped());
        }
        state.counters["rss_growth_kib"] = static_cast<double>(rss_after - rss_before);
        state.counters["longest_frame_ms"] = ms(longest);
        state.counters["exit_after_ms"] = ms(exit_seen - exit_sent);
        ::close(server);
        // The server end is closed by now, so a client still reading gets end of stream.
        client.join();
    }

    // Flushed while descriptor 1 still points at /dev/null; otherwise buffered client lines would
    // land in the report.
    std::fflush(stdout);
    ::dup2(saved_stdout, 1);
    ::close(saved_stdout);
    ::close(null);
    ::close(listener);
    std::filesystem::remove_all(dir);
}
// Real time, because the work is spread over other threads and this one mostly sleeps.
BENCHMARK(BM_FloodFromAServerThatNeverReads)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
