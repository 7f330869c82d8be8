// The capture-to-texture path on the test display ($DISPLAY): one unscaled 1080p frame step by step
// next to a memcpy of it; heap allocations per frame of the capture thread and of the render loop's
// hand-over in steady state; the whole renderer showing four 1920x1080 desktops at 60 frames per
// second, all changing every frame or all still, with the main thread's and the other threads' CPU
// time, their allocations and the peak resident memory, and beside the changing ones the bare OpenGL
// floor of such a frame on the same display; and the time from a change of colour on DUMMY0 to that
// colour in the renderer's window on DUMMY1.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bare_gl_floor.hpp"
#include "common_brel/data/cli_args.hpp"
#include "counting_malloc.hpp"
#include "data/capturer_wrapper.hpp"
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

/// A rectangle of the root window, in pixels.
struct Area {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

/// An X client of its own that fills areas of the root window with solid colours.
class RootPainter {
  public:
    RootPainter() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
            gc_ = xcb_generate_id(c_);
            xcb_create_gc(c_, gc_, root_, 0, nullptr);
        }
    }
    ~RootPainter() { xcb_disconnect(c_); }
    RootPainter(const RootPainter&) = delete;
    RootPainter& operator=(const RootPainter&) = delete;

    /// Queues the fill and sends it; `wait` also waits until the server has drawn it.
    void fill(const Area& area, std::uint32_t rgb, bool wait) {
        xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r{area.x, area.y, area.width, area.height};
        xcb_poly_fill_rectangle(c_, root_, gc_, 1, &r);
        if (wait) {
            std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        } else {
            xcb_flush(c_);
        }
    }
    /// The 0xRRGGBB colour of one pixel of the screen.
    [[nodiscard]] std::uint32_t pixel(std::int16_t x, std::int16_t y) {
        auto* reply = xcb_get_image_reply(
            c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, x, y, 1, 1, ~0U), nullptr);
        std::uint32_t rgb = 0xFFFFFFFF;
        if (reply != nullptr && xcb_get_image_data_length(reply) >= 4) {
            const std::uint8_t* p = xcb_get_image_data(reply);
            rgb = (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
        }
        std::free(reply);
        return rgb;
    }
    void move_pointer(std::int16_t x, std::int16_t y) {
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, x, y);
        xcb_flush(c_);
    }

  private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
};

/// Repaints every area with a new colour once per frame interval on a thread of its own, so the
/// desktops change as a video would; its own CPU time is kept apart.
class ChangingDesktops {
  public:
    explicit ChangingDesktops(std::vector<Area> areas) : areas_(std::move(areas)) {
        thread_ = std::thread([this] {
            RootPainter painter;
            auto next = Clock::now();
            std::uint32_t n = 0;
            while (!stop_.load()) {
                for (const Area& a : areas_) {
                    painter.fill(a, (n * 0x101010U + 0x203040U) & 0xFFFFFFU, false);
                }
                ++n;
                cpu_ms_.store(thread_cpu_ms());
                allocations_.store(bench::allocations_this_thread().malloc_calls);
                next += std::chrono::microseconds(16'667);
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~ChangingDesktops() {
        stop_.store(true);
        thread_.join();
    }
    ChangingDesktops(const ChangingDesktops&) = delete;
    ChangingDesktops& operator=(const ChangingDesktops&) = delete;

    [[nodiscard]] double cpu_ms() const { return cpu_ms_.load(); }
    [[nodiscard]] std::uint64_t allocations() const { return allocations_.load(); }

  private:
    std::vector<Area> areas_;
    std::atomic<bool> stop_{false};
    std::atomic<double> cpu_ms_{0.0};
    std::atomic<std::uint64_t> allocations_{0};
    std::thread thread_;
};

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

// The capture thread's loop on DUMMY0 changing every frame, with the render loop's side of the
// hand-over (take the newest frame, copy it into the image, give the buffer back) at 60 frames per
// second; heap allocations per frame of each thread after a warm-up. Our code's (operator new) and
// all of them (malloc, which counts the X protocol library's replies and events too).
void BM_CapturePathAllocations(benchmark::State& state) {
    auto capture = platform::x11_screen_capture();
    const auto target = first_display(*capture);
    if (!target) {
        state.SkipWithError("no 1920x1080 display on $DISPLAY");
        return;
    }
    common_brel::RenderingWindow window;
    window.id = target->id;
    auto wrapper = quor_tavrik::CapturerWrapper::create(*capture, window);
    if (!wrapper || !wrapper->start_capture()) {
        state.SkipWithError("cannot capture");
        return;
    }
    const auto size = wrapper->get_output_frame_size();
    engine::Image image = quor_tavrik::screen_image(size);
    quor_tavrik::LatestFrame latest;
    quor_tavrik::StopFlag stop;
    std::atomic<std::uint64_t> capture_malloc{0}, capture_new{0}, captured{0};
    ChangingDesktops changing({Area{target->x > 0 ? static_cast<std::int16_t>(target->x) : std::int16_t{0},
                                    static_cast<std::int16_t>(target->y), 1920, 1080}});
    std::thread capture_thread([&] {
        const quor_tavrik::NextFrame next =
            [&](const std::function<void(const quor_tavrik::SourceFrame&)>& deliver) {
                const bool got = wrapper->get_next_frame(deliver);
                const auto count = bench::allocations_this_thread();
                capture_malloc.store(count.malloc_calls);
                capture_new.store(count.new_calls);
                captured.fetch_add(got ? 1 : 0);
                return got;
            };
        quor_tavrik::run_capture_loop(next, latest, stop, [&] { wrapper->stop_capture(); });
    });
    for (int i = 0; i < 60; ++i) {
        if (auto frame = latest.take()) {
            latest.give_back(std::move(*frame));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    const auto main_start = bench::allocations_this_thread();
    const std::uint64_t capture_malloc_start = capture_malloc.load(), capture_new_start = capture_new.load();
    const std::uint64_t captured_start = captured.load();
    std::uint64_t copied = 0;
    auto next = Clock::now();
    for (auto _ : state) {
        next += std::chrono::microseconds(16'667);
        if (auto frame = latest.take()) {
            if (frame->size() == image.data.size()) {
                std::memcpy(image.data.data(), frame->data(), frame->size());
                ++copied;
            }
            latest.give_back(std::move(*frame));
        }
        std::this_thread::sleep_until(next);
    }
    const auto main_end = bench::allocations_this_thread();
    const double frames = static_cast<double>(std::max<std::uint64_t>(captured.load() - captured_start, 1));
    state.counters["captured_frames"] = frames;
    state.counters["copied_frames"] = static_cast<double>(copied);
    state.counters["capture_new_per_frame"] =
        static_cast<double>(capture_new.load() - capture_new_start) / frames;
    state.counters["capture_malloc_per_frame"] =
        static_cast<double>(capture_malloc.load() - capture_malloc_start) / frames;
    state.counters["main_new_per_frame"] = static_cast<double>(main_end.new_calls - main_start.new_calls) /
                                           static_cast<double>(state.iterations());
    state.counters["main_malloc_per_frame"] =
        static_cast<double>(main_end.malloc_calls - main_start.malloc_calls) /
        static_cast<double>(state.iterations());
    stop.set();
    capture_thread.join();
}

/// The renderer on DUMMY1 (the glasses' display) with `desktops` shown.
struct Renderer {
    engine::App app;

    explicit Renderer(const common_brel::CliArgs& cli,
                      const std::shared_ptr<platform::DisplayInformation>& displays) {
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
    }
    ~Renderer() {
        for (auto& [e, decoder] : app.world().query<quor_tavrik::VideoDecoder>()) {
            decoder.stop->set();
        }
    }
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void frame() {
        engine::process_window_events();
        app.update();
    }
};

/// The desktops of the display as the control app would list them: DUMMY1 is the glasses.
common_brel::CliArgs cli_for(platform::DisplayInformation& displays, std::vector<Area>* areas,
                             bool only_dummy0) {
    common_brel::CliArgs cli;
    auto all = displays.displays();
    if (!all) {
        return cli;
    }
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
        } else if (!only_dummy0 || d.monitor_name == "DUMMY0") {
            cli.initial_rendering_monitors.push_back(w);
            if (areas != nullptr) {
                areas->push_back(Area{static_cast<std::int16_t>(d.x), static_cast<std::int16_t>(d.y),
                                      static_cast<std::uint16_t>(d.width),
                                      static_cast<std::uint16_t>(d.height)});
            }
        }
    }
    return cli;
}

QScreen* screen_named(const char* name) {
    for (QScreen* s : QGuiApplication::screens()) {
        if (s->name() == QLatin1String(name)) {
            return s;
        }
    }
    return nullptr;
}

/// Three monitors more on the display, beside DUMMY0 and DUMMY1, for as long as it lives.
struct ExtraMonitors {
    static constexpr std::array<const char*, 3> names = {"TAVRIK_BENCH_1", "TAVRIK_BENCH_2",
                                                         "TAVRIK_BENCH_3"};
    const std::string layout = std::string(QUOR_TEST_DISPLAY_SCRIPT);

    ExtraMonitors() {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string cmd = layout + " add-monitor " + names[i] + " 1920x1080+" +
                                    std::to_string(3840 + 1920 * i) + "+0 >/dev/null 2>&1";
            (void)std::system(cmd.c_str());
        }
    }
    ~ExtraMonitors() {
        for (const char* name : names) {
            (void)std::system((layout + " del-monitor " + name + " >/dev/null 2>&1").c_str());
        }
    }
    ExtraMonitors(const ExtraMonitors&) = delete;
    ExtraMonitors& operator=(const ExtraMonitors&) = delete;
};

/// CPU time of the process (less the painter's), of the main thread and heap allocations, added up
/// over the spans between `start` and `stop`.
class Meter {
  public:
    explicit Meter(const ChangingDesktops* painter) : painter_(painter) {}

    void start() { at_start_ = read(); }
    void stop() {
        const Reading now = read();
        total_.wall_ms += now.wall_ms - at_start_.wall_ms;
        total_.process_ms += now.process_ms - at_start_.process_ms;
        total_.main_ms += now.main_ms - at_start_.main_ms;
        total_.painter_ms += now.painter_ms - at_start_.painter_ms;
        total_.malloc_calls += now.malloc_calls - at_start_.malloc_calls;
        total_.main_malloc_calls += now.main_malloc_calls - at_start_.main_malloc_calls;
        total_.painter_malloc_calls += now.painter_malloc_calls - at_start_.painter_malloc_calls;
    }

    [[nodiscard]] double wall_ms() const { return total_.wall_ms; }
    [[nodiscard]] double process_ms() const { return total_.process_ms - total_.painter_ms; }
    [[nodiscard]] double main_ms() const { return total_.main_ms; }
    [[nodiscard]] double main_malloc_calls() const { return static_cast<double>(total_.main_malloc_calls); }
    [[nodiscard]] double other_malloc_calls() const {
        return static_cast<double>(total_.malloc_calls - total_.main_malloc_calls -
                                   total_.painter_malloc_calls);
    }

  private:
    struct Reading {
        double wall_ms = 0, process_ms = 0, main_ms = 0, painter_ms = 0;
        std::uint64_t malloc_calls = 0, main_malloc_calls = 0, painter_malloc_calls = 0;
    };
    [[nodiscard]] Reading read() const {
        Reading r;
        r.wall_ms = std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
        r.process_ms = process_cpu_ms();
        r.main_ms = thread_cpu_ms();
        r.painter_ms = painter_ != nullptr ? painter_->cpu_ms() : 0.0;
        r.malloc_calls = bench::allocations_total().malloc_calls;
        r.main_malloc_calls = bench::allocations_this_thread().malloc_calls;
        r.painter_malloc_calls = painter_ != nullptr ? painter_->allocations() : 0;
        return r;
    }

    const ChangingDesktops* painter_;
    Reading at_start_{};
    Reading total_{};
};

// Four desktops (the first display and three monitors added for the run) shown by the whole renderer,
// frames paced to 60 per second for a minute; all four repainted every frame (changing:1) or left
// alone (changing:0). With changing desktops the bare OpenGL floor (bare_gl_floor.hpp) takes turns
// with the renderer on the same display, twelve blocks each, under the same painting and capturing,
// and the busy wall time per frame of both is printed (frame_ms, floor_frame_ms) with their ratio;
// floor_alone_frame_ms is the floor before anything else runs. With still desktops the whole
// process's CPU time is printed as a share of one core.
void BM_RendererFourDesktops(benchmark::State& state) {
    const bool changing = state.range(0) != 0;
    const ExtraMonitors monitors;
    auto displays = std::shared_ptr<platform::DisplayInformation>(platform::x11_display_information());
    std::vector<Area> areas;
    const common_brel::CliArgs cli = cli_for(*displays, &areas, false);
    RootPainter().move_pointer(3800, 1000);  // on the glasses' display, off every desktop
    Renderer renderer(cli, displays);
    auto& app = renderer.app;
    auto paced = [next = Clock::now()](const auto& frame) mutable {
        next =
            std::max(next + std::chrono::microseconds(16'667), Clock::now() - std::chrono::milliseconds(100));
        frame();
        std::this_thread::sleep_until(next);
    };

    std::optional<bench::BareGlFloor> floor;
    double floor_alone = 0.0;
    if (changing) {
        if (QScreen* glasses = screen_named("DUMMY1")) {
            floor.emplace(*glasses);
        }
        if (!floor || !floor->ok()) {
            state.SkipWithError("no OpenGL window on DUMMY1");
            return;
        }
        for (int i = -30; i < 300; ++i) {
            paced([&] {
                const auto f = floor->frame();
                floor_alone += i >= 0 ? (f.upload_ms + f.draw_ms) / 300.0 : 0.0;
            });
        }
        floor->hide();
    }
    std::optional<ChangingDesktops> painter;
    if (changing) {
        painter.emplace(areas);
    }
    // Warm up: window, camera and the four screens.
    for (int i = 0; i < 60; ++i) {
        paced([&] { renderer.frame(); });
    }
    constexpr std::int64_t blocks = 12;
    constexpr int floor_frames_per_block = 100;
    const std::int64_t frames_per_block = std::max<std::int64_t>(state.max_iterations / blocks, 1);
    Meter meter(painter ? &*painter : nullptr);
    const double rss_start = peak_rss_mb();
    const auto allocations_start = app.world().resource<engine::RenderStats>().texture_allocations;
    const auto presented_start = app.world().resource<engine::RenderStats>().presented;
    double upload = 0, render = 0, busy = 0, rss_half = 0;
    double floor_upload = 0, floor_draw = 0;
    int floor_measured = 0;
    std::uint64_t uploads = 0;
    std::int64_t frame = 0;
    meter.start();
    for (auto _ : state) {
        if (++frame == state.max_iterations / 2) {
            rss_half = peak_rss_mb();
        }
        if (floor && frame % frames_per_block == 0) {
            // The floor's turn, its window on top; the renderer's window is exposed again afterwards.
            meter.stop();
            state.PauseTiming();
            floor->show();
            for (int i = -10; i < floor_frames_per_block; ++i) {
                paced([&] {
                    const auto f = floor->frame();
                    if (i >= 0) {
                        floor_upload += f.upload_ms;
                        floor_draw += f.draw_ms;
                        ++floor_measured;
                    }
                });
            }
            floor->hide();
            state.ResumeTiming();
            meter.start();
        }
        paced([&] {
            const auto started = Clock::now();
            renderer.frame();
            busy += std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        });
        const auto& stats = app.world().resource<engine::RenderStats>();
        upload += stats.upload_ms;
        render += stats.render_ms;
        uploads += stats.texture_uploads;
    }
    meter.stop();
    const double n = static_cast<double>(state.iterations());
    const auto& stats = app.world().resource<engine::RenderStats>();
    state.counters["frame_ms"] = busy / n;
    state.counters["main_cpu_ms_per_frame"] = meter.main_ms() / n;
    state.counters["upload_ms_per_frame"] = upload / n;
    state.counters["uploads_per_frame"] = static_cast<double>(uploads) / n;
    state.counters["render_ms_per_frame"] = render / n;
    state.counters["presented_per_frame"] = static_cast<double>(stats.presented - presented_start) / n;
    // Capture threads together with the GL driver's own threads; the capture path alone is measured
    // step by step in BM_CapturePathUnscaled1080p.
    state.counters["other_threads_cpu_ms_per_frame"] = (meter.process_ms() - meter.main_ms()) / n;
    state.counters["process_cpu_percent_of_core"] = 100.0 * meter.process_ms() / meter.wall_ms();
    state.counters["main_malloc_per_frame"] = meter.main_malloc_calls() / n;
    state.counters["other_threads_malloc_per_frame"] = meter.other_malloc_calls() / n;
    state.counters["rss_mb_after_warmup"] = rss_start;
    state.counters["rss_mb_peak_half_way"] = rss_half;
    state.counters["rss_mb_peak"] = peak_rss_mb();
    state.counters["texture_allocations"] =
        static_cast<double>(stats.texture_allocations - allocations_start);
    if (floor_measured > 0) {
        const double floor_ms = (floor_upload + floor_draw) / floor_measured;
        state.counters["floor_upload_ms"] = floor_upload / floor_measured;
        state.counters["floor_draw_ms"] = floor_draw / floor_measured;
        state.counters["floor_frame_ms"] = floor_ms;
        state.counters["floor_alone_frame_ms"] = floor_alone;
        state.counters["frame_per_floor"] = busy / n / floor_ms;
    }
}

// DUMMY0 shown on DUMMY1: DUMMY0 is filled with a new colour at a random moment, and the time until
// the middle of the renderer's window shows that colour is taken; frames paced to 60 per second, the
// first right at the change. Printed beside it: the frame intervals each change waited for and the
// wall time of the frame that showed it, of which the latency is made.
void BM_ChangeToGlassesLatency(benchmark::State& state) {
    auto displays = std::shared_ptr<platform::DisplayInformation>(platform::x11_display_information());
    std::vector<Area> areas;
    const common_brel::CliArgs cli = cli_for(*displays, &areas, true);
    if (areas.size() != 1 || !cli.monitor) {
        state.SkipWithError("no DUMMY0 and DUMMY1 on $DISPLAY");
        return;
    }
    RootPainter painter;
    painter.move_pointer(3800, 1000);
    Renderer renderer(cli, displays);
    const auto centre_x =
        static_cast<std::int16_t>(cli.monitor->x + static_cast<std::int32_t>(cli.monitor->width / 2));
    const auto centre_y =
        static_cast<std::int16_t>(cli.monitor->y + static_cast<std::int32_t>(cli.monitor->height / 2));
    auto next = Clock::now();
    const auto tick = [&] {
        next += std::chrono::microseconds(16'667);
        renderer.frame();
        std::this_thread::sleep_until(next);
    };
    for (int i = 0; i < 60; ++i) {
        tick();
    }
    std::mt19937 random(7);
    std::vector<double> samples;
    // Of each change seen: the frame intervals it waited for and the wall time of the frame that showed it.
    std::vector<double> waited;
    std::vector<double> showing;
    int missed = 0;
    std::uint32_t colour = 0x2050A0;
    for (auto _ : state) {
        // Changes land anywhere within a frame interval.
        for (int i = 0; i < 5; ++i) {
            tick();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 16'667));
        colour = colour == 0x2050A0 ? 0xA05020 : 0x2050A0;
        painter.fill(areas.front(), colour, true);
        const auto changed = Clock::now();
        next = changed;
        bool seen = false;
        for (int frame = 0; frame < 60 && !seen; ++frame) {
            // Looked at as soon as the frame is on the screen, before waiting for the next one.
            next += std::chrono::microseconds(16'667);
            const auto started = Clock::now();
            renderer.frame();
            const double busy = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            const std::uint32_t shown = painter.pixel(centre_x, centre_y);
            const auto near = [&](int shift) {
                return std::abs(static_cast<int>((shown >> shift) & 0xFF) -
                                static_cast<int>((colour >> shift) & 0xFF)) <= 3;
            };
            if (near(0) && near(8) && near(16)) {
                samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - changed).count());
                waited.push_back(frame);
                showing.push_back(busy);
                seen = true;
            }
            std::this_thread::sleep_until(next);
        }
        missed += seen ? 0 : 1;
    }
    const auto at = [](std::vector<double>& values, double q) {
        std::sort(values.begin(), values.end());
        return values.empty()
                   ? -1.0
                   : values[std::min(values.size() - 1, static_cast<std::size_t>(q * values.size()))];
    };
    state.counters["median_ms"] = at(samples, 0.5);
    state.counters["p95_ms"] = at(samples, 0.95);
    state.counters["missed"] = missed;
    // What the latency is made of: whole frame intervals waited (the first frame starts at the change)
    // and the showing frame's own work.
    state.counters["interval_ms"] = 16.667;
    state.counters["intervals_waited_median"] = at(waited, 0.5);
    state.counters["intervals_waited_p95"] = at(waited, 0.95);
    state.counters["showing_frame_ms_median"] = at(showing, 0.5);
    state.counters["showing_frame_ms_p95"] = at(showing, 0.95);
}

BENCHMARK(BM_CapturePathUnscaled1080p)->Unit(benchmark::kMillisecond)->Iterations(120);
BENCHMARK(BM_CapturePathAllocations)->Unit(benchmark::kMillisecond)->Iterations(600)->UseRealTime();
BENCHMARK(BM_ChangeToGlassesLatency)->Unit(benchmark::kMillisecond)->Iterations(120)->UseRealTime();
BENCHMARK(BM_RendererFourDesktops)
    ->ArgName("changing")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3600)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
