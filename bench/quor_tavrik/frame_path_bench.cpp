// The capture-to-texture path on the test display ($DISPLAY): one unscaled 1080p frame step by step
// next to a memcpy of it, and the whole renderer showing four 1920x1080 desktops at 60 frames per
// second, with the main thread's and the capture threads' CPU time and the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common_brel/data/cli_args.hpp"
#include "data/frame_format.hpp"
#include "data/video_decoder.hpp"
#include "engine/default_plugins.hpp"
#include "engine/picking.hpp"
#include "engine/render.hpp"
#include "engine/window.hpp"
#include "input_controller.hpp"
#include "platform/platform.hpp"
#include "plugins/cursor_track.hpp"
#include "plugins/glasses.hpp"
#include "plugins/monitor_track.hpp"
#include "plugins/screen_view.hpp"
#include "plugins/ui_connector.hpp"
#include "resources.hpp"

namespace {

namespace platform = quor::platform;
using Clock = std::chrono::steady_clock;

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double process_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::optional<platform::CaptureTarget> first_display(platform::ScreenCapture& capture) {
    auto targets = capture.targets();
    if (!targets) {
        return std::nullopt;
    }
    for (const auto& t : *targets) {
        if (t.kind == platform::CaptureTargetKind::Display && t.width_points == 1920 &&
            t.height_points == 1080) {
            return t;
        }
    }
    return std::nullopt;
}

// Grab (with the capture layer's 3-byte conversion), 4-byte conversion and the copy into the image,
// each in CPU time of this thread, against one memcpy of the 4-byte frame in the same run.
void BM_CapturePathUnscaled1080p(benchmark::State& state) {
    auto capture = platform::x11_screen_capture();
    const auto target = first_display(*capture);
    if (!target) {
        state.SkipWithError("no 1920x1080 display on $DISPLAY");
        return;
    }
    platform::CaptureOptions options;
    options.fps = 240;
    options.resolution = platform::CaptureResolution::Captured;
    auto capturer = capture->make_capturer(*target, options);
    if (!capturer || !(*capturer)->start()) {
        state.SkipWithError("cannot capture");
        return;
    }
    const auto size = (*capturer)->output_size();
    engine::Image image = quor_tavrik::screen_image({size.width, size.height});
    std::vector<std::uint8_t> source(image.data.size(), 0x5A);
    std::vector<std::uint8_t> target_buffer(image.data.size(), 0);

    double grab = 0, convert = 0, copy = 0, reference = 0;
    for (auto _ : state) {
        double t0 = thread_cpu_ms();
        auto frame = (*capturer)->next_frame();
        double t1 = thread_cpu_ms();
        if (!frame) {
            state.SkipWithError("frame failed");
            break;
        }
        auto bgra = quor_tavrik::to_bgra(frame->data);
        double t2 = thread_cpu_ms();
        std::memcpy(image.data.data(), bgra.data(), std::min(bgra.size(), image.data.size()));
        benchmark::ClobberMemory();
        double t3 = thread_cpu_ms();
        std::memcpy(target_buffer.data(), source.data(), source.size());
        benchmark::ClobberMemory();
        double t4 = thread_cpu_ms();
        grab += t1 - t0;
        convert += t2 - t1;
        copy += t3 - t2;
        reference += t4 - t3;
    }
    (*capturer)->stop();
    const double n = static_cast<double>(state.iterations());
    state.counters["grab_ms"] = grab / n;
    state.counters["bgra_ms"] = convert / n;
    state.counters["copy_ms"] = copy / n;
    state.counters["memcpy_ms"] = reference / n;
    state.counters["path_per_memcpy"] = (grab + convert + copy) / reference;
}

// Four desktops (the first display and three monitors added for the run) shown by the whole renderer,
// frames paced to 60 per second for a minute.
void BM_RendererFourDesktops(benchmark::State& state) {
    const std::string layout = std::string(QUOR_TEST_DISPLAY_SCRIPT);
    const char* extra[] = {"TAVRIK_BENCH_1", "TAVRIK_BENCH_2", "TAVRIK_BENCH_3"};
    for (int i = 0; i < 3; ++i) {
        const std::string cmd = layout + " add-monitor " + extra[i] + " 1920x1080+" +
                                std::to_string(3840 + 1920 * i) + "+0 >/dev/null 2>&1";
        (void)std::system(cmd.c_str());
    }
    auto displays = std::shared_ptr<platform::DisplayInformation>(platform::x11_display_information());
    auto all = displays->displays();
    common_brel::CliArgs cli;
    if (all) {
        for (const auto& d : *all) {
            common_brel::RenderingWindow w;
            w.id = d.id;
            w.name = "Display " + std::to_string(d.id);
            w.monitor_handle_name = d.monitor_name;
            w.x = d.x;
            w.y = d.y;
            w.width = d.width;
            w.height = d.height;
            if (d.monitor_name == "DUMMY1") {
                cli.monitor = w;
            } else {
                cli.initial_rendering_monitors.push_back(w);
            }
        }
    }
    {
        engine::App app;
        engine::WindowPlugin window_plugin;
        window_plugin.primary_window = std::nullopt;
        window_plugin.exit_condition = engine::ExitCondition::DontExit;
        app.insert_resource(quor_tavrik::AppState::create());
        app.insert_resource(cli);
        app.insert_resource(quor_tavrik::PlatformServices{displays, platform::x11_screen_capture()});
        app.add_event<quor_tavrik::MonitorEvent>();
        app.add_plugins(engine::DefaultPlugins{}.set(window_plugin));
        app.add_plugins(quor_tavrik::MonitorTrack{}, engine::MeshPickingPlugin{},
                        quor_tavrik::ScreenViewPlugin{}, quor_tavrik::InputControllerPlugin{},
                        quor_tavrik::CursorTrackPlugin{});
        app.add_event<common_brel::ServerMessage>();

        // Warm up: window, camera and the four screens.
        for (int i = 0; i < 60; ++i) {
            engine::process_window_events();
            app.update();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        const double rss_start = peak_rss_mb();
        double main_cpu = 0, upload = 0, render = 0;
        const double process_start = process_cpu_ms();
        const double main_start = thread_cpu_ms();
        const auto allocations_start = app.world().resource<engine::RenderStats>().texture_allocations;
        auto next = Clock::now();
        for (auto _ : state) {
            next += std::chrono::microseconds(16'667);
            const double t0 = thread_cpu_ms();
            engine::process_window_events();
            app.update();
            main_cpu += thread_cpu_ms() - t0;
            const auto& stats = app.world().resource<engine::RenderStats>();
            upload += stats.upload_ms;
            render += stats.render_ms;
            std::this_thread::sleep_until(next);
        }
        const double n = static_cast<double>(state.iterations());
        const double others = (process_cpu_ms() - process_start) - (thread_cpu_ms() - main_start);
        state.counters["main_cpu_ms_per_frame"] = main_cpu / n;
        state.counters["upload_ms_per_frame"] = upload / n;
        state.counters["render_ms_per_frame"] = render / n;
        // Capture threads together with the GL driver's own threads; the capture path alone is measured
        // step by step in BM_CapturePathUnscaled1080p.
        state.counters["other_threads_cpu_ms_per_captured_frame"] = others / (n * 4.0);
        state.counters["rss_mb_after_warmup"] = rss_start;
        state.counters["rss_mb_peak"] = peak_rss_mb();
        state.counters["texture_allocations"] = static_cast<double>(
            app.world().resource<engine::RenderStats>().texture_allocations - allocations_start);
        for (auto& [e, decoder] : app.world().query<quor_tavrik::VideoDecoder>()) {
            decoder.stop->set();
        }
    }
    for (const char* name : extra) {
        (void)std::system((layout + " del-monitor " + name + " >/dev/null 2>&1").c_str());
    }
}

BENCHMARK(BM_CapturePathUnscaled1080p)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_RendererFourDesktops)->Unit(benchmark::kMillisecond)->Iterations(3600)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
