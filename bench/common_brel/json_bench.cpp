// Cost of the socket messages and the command line: writing, reading and framing.
#include <benchmark/benchmark.h>

#include <string>

#include "common_brel/json.hpp"
#include "common_brel/message_framer.hpp"

namespace {

using namespace common_brel;

// Builds sample display records, turns them into JSON and times three paths over that text:
// writing one server message, parsing a message or a command line back, and cutting a long run of
// messages into separate texts. Input is prepared before each timed loop, so the writing that the
// read and framing cases need stays out of their times.
RenderingWindow desktop(std::uint32_t id) {
    RenderingWindow w;
    w.id = id;
    w.name = "Display " + std::to_string(id);
    w.monitor_handle_name = "DUMMY" + std::to_string(id);
    w.friendly_name = "Unknown Display " + std::to_string(id);
    w.x = static_cast<std::int32_t>(id) * 1920;
    w.width = 1920;
    w.height = 1080;
    w.scale_factor = 1.0;
    w.frequency = 59.94F;
    return w;
}

void BM_WriteActivate(benchmark::State& state) {
    const ServerMessage m = ServerMessage::Activate{desktop(3)};
    for (auto _ : state) benchmark::DoNotOptimize(to_json(m));
}
BENCHMARK(BM_WriteActivate);

void BM_ReadActivate(benchmark::State& state) {
    const std::string text = to_json(ServerMessage{ServerMessage::Activate{desktop(3)}});
    for (auto _ : state) benchmark::DoNotOptimize(read_server_message(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadActivate);

// Parses range(0) + 1 displays, because args.monitor is filled besides the list: Arg(16) gives ids
// 1 to 17.
void BM_ReadCliArgs(benchmark::State& state) {
    CliArgs args;
    args.monitor = desktop(1);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(state.range(0)); ++i) {
        args.initial_rendering_monitors.push_back(desktop(i + 2));
    }
    const std::string text = to_json(args);
    for (auto _ : state) benchmark::DoNotOptimize(read_cli_args(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadCliArgs)->Arg(1)->Arg(16);

void BM_FrameStream(benchmark::State& state) {
    // Whole messages are appended until 65536 bytes are reached, so the text ends on a message
    // boundary.
    std::string stream;
    while (stream.size() < 64 * 1024) stream += to_json(ServerMessage{ServerMessage::Activate{desktop(3)}});
    for (auto _ : state) {
        MessageFramer framer;
        std::size_t texts = 0;
        // The 1024-byte steps ignore message boundaries, so a message can straddle two pushes;
        // substr shortens the last piece.
        for (std::size_t i = 0; i < stream.size(); i += 1024)
            texts += framer.push(std::string_view(stream).substr(i, 1024)).size();
        benchmark::DoNotOptimize(texts);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_FrameStream);

}  // namespace

BENCHMARK_MAIN();
