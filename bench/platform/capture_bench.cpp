// Capture path speed, single thread: memcpy of a 1080p BGRA frame as the yardstick, the MIT-SHM
// and plain grabs, the 3-byte conversion (vector and portable), grab plus conversion, a whole
// capturer frame, and pixman scaling of 3024x1964 to 1920x1246. Prints medians and the ratios.
// The grabs need an X server ($DISPLAY); without one only the pure steps run. With one, ffmpeg's
// x11grab (when installed) takes the same number of 1080p frames of the same display, with and
// without conversion to bgr24, and its wall and CPU time per frame are printed beside ours, with
// ours for a display that did not change.
#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "platform/frame_ops.hpp"
#include "platform/platform.hpp"

namespace {

constexpr std::uint32_t W = 1920, H = 1080;
constexpr std::size_t BGRA = std::size_t{W} * H * 4, BGR = std::size_t{W} * H * 3;

std::vector<std::uint8_t> noise(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t s = 12345;
    for (auto& b : v) b = static_cast<std::uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
    return v;
}

void memcpy_1080p(benchmark::State& state) {
    const auto src = noise(BGRA);
    std::vector<std::uint8_t> dst(BGRA);
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), BGRA);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void convert(benchmark::State& state, bool portable) {
    const auto src = noise(BGRA);
    std::vector<std::uint8_t> dst(BGR);
    for (auto _ : state) {
        if (portable)
            quor::platform::bgra_to_bgr_portable(src.data(), W * 4, dst.data(), W, H);
        else
            quor::platform::bgra_to_bgr(src.data(), W * 4, dst.data(), W, H);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
}

void scale_3024x1964(benchmark::State& state) {
    const std::uint32_t sw = 3024, sh = 1964, dw = 1920, dh = 1246;
    const auto src = noise(std::size_t{sw} * sh * 4);
    std::vector<std::uint8_t> dst(std::size_t{dw} * dh * 4);
    for (auto _ : state) {
        if (!quor::platform::scale_bgra(src.data(), sw * 4, sw, sh, dst.data(), dw, dh))
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(dst.data());
    }
}

// The raw grab of the primary 1080p rectangle at the root, through shared memory or not.
struct Grabber {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    xcb_shm_seg_t seg = 0;
    std::uint8_t* mem = nullptr;

    bool open() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) return false;
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        const int id = shmget(IPC_PRIVATE, BGRA, IPC_CREAT | 0600);
        if (id < 0) return false;
        mem = static_cast<std::uint8_t*>(shmat(id, nullptr, 0));
        seg = xcb_generate_id(c);
        auto* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<std::uint32_t>(id), 0));
        shmctl(id, IPC_RMID, nullptr);
        std::free(err);
        return err == nullptr;
    }
    ~Grabber() {
        if (mem) shmdt(mem);
        if (c) xcb_disconnect(c);
    }
    bool shm() {
        auto* r = xcb_shm_get_image_reply(
            c, xcb_shm_get_image(c, root, 0, 0, W, H, ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0), nullptr);
        std::free(r);
        return r != nullptr;
    }
    bool plain(std::vector<std::uint8_t>& out) {
        auto* r = xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, W, H, ~0u),
                                      nullptr);
        if (r)
            std::memcpy(out.data(), xcb_get_image_data(r),
                        std::min<std::size_t>(BGRA, xcb_get_image_data_length(r)));
        std::free(r);
        return r != nullptr;
    }
};

void grab_shm(benchmark::State& state) {
    Grabber g;
    if (!g.open()) return state.SkipWithError("no X server with MIT-SHM");
    for (auto _ : state)
        if (!g.shm()) state.SkipWithError("grab failed");
}

void grab_plain(benchmark::State& state) {
    Grabber g;
    if (!g.open()) return state.SkipWithError("no X server");
    std::vector<std::uint8_t> out(BGRA);
    for (auto _ : state)
        if (!g.plain(out)) state.SkipWithError("grab failed");
}

void grab_and_convert(benchmark::State& state) {
    Grabber g;
    if (!g.open()) return state.SkipWithError("no X server with MIT-SHM");
    std::vector<std::uint8_t> dst(BGR);
    for (auto _ : state) {
        if (!g.shm()) state.SkipWithError("grab failed");
        quor::platform::bgra_to_bgr(g.mem, W * 4, dst.data(), W, H);
        benchmark::DoNotOptimize(dst.data());
    }
}

// A whole frame of the capturer of a 1080p display (cursor drawn, new buffer), pacing aside.
void capturer_frame(benchmark::State& state) {
    auto capture = quor::platform::x11_screen_capture();
    auto targets = capture->targets();
    if (!targets) return state.SkipWithError("no X server");
    const quor::platform::CaptureTarget* t = nullptr;
    for (const auto& x : *targets)
        if (x.width_points == W && x.height_points == H) t = &x;
    if (!t) return state.SkipWithError("no 1920x1080 display");
    auto capturer = capture->make_capturer(
        *t, quor::platform::CaptureOptions{1000000, quor::platform::CaptureResolution::Captured, true});
    if (!capturer || !(*capturer)->start()) return state.SkipWithError("capturer refused");
    for (auto _ : state) {
        auto f = (*capturer)->next_frame();
        if (!f) state.SkipWithError("frame failed");
        benchmark::DoNotOptimize(f);
    }
}

double now_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

/// Wall and CPU time per frame.
struct PerFrame {
    double wall_ms = -1;
    double cpu_ms = -1;
};

double children_cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One ffmpeg run of `frames` frames of the first 1920x1080 of the root; false when it failed.
bool ffmpeg_run(int frames, bool bgr24, double& wall_ms, double& cpu_ms) {
    const char* display = std::getenv("DISPLAY");
    const std::string cmd =
        std::string("ffmpeg -nostdin -hide_banner -loglevel error -f x11grab -framerate 1000 ") +
        "-video_size 1920x1080 -i '" + display + "+0,0' -frames:v " + std::to_string(frames) +
        // One grab per frame written: by default ffmpeg repeats frames to keep the rate.
        " -fps_mode passthrough" + (bgr24 ? " -pix_fmt bgr24 -f rawvideo" : " -c:v copy -f rawvideo") +
        " -y /dev/null >/dev/null 2>&1";
    const double wall0 = now_ms(CLOCK_MONOTONIC), cpu0 = children_cpu_ms();
    const int status = std::system(cmd.c_str());
    wall_ms = now_ms(CLOCK_MONOTONIC) - wall0;
    cpu_ms = children_cpu_ms() - cpu0;
    return status == 0;
}

// ffmpeg's cost per frame: a long run less a two-frame run (its start-up), over the difference.
PerFrame ffmpeg_per_frame(int frames, bool bgr24) {
    double w1 = 0, c1 = 0, w2 = 0, c2 = 0;
    if (!ffmpeg_run(2, bgr24, w1, c1) || !ffmpeg_run(frames + 2, bgr24, w2, c2)) return {};
    return {(w2 - w1) / frames, (c2 - c1) / frames};
}

// Our capturer on the same display for as many frames, each written into the same buffer: `changed`
// makes every frame a whole grab (a buffer that holds no frame), otherwise the display is left alone.
PerFrame ours_per_frame(int frames, bool changed) {
    auto capture = quor::platform::x11_screen_capture();
    auto targets = capture->targets();
    if (!targets) return {};
    const quor::platform::CaptureTarget* t = nullptr;
    for (const auto& x : *targets)
        if (x.width_points == W && x.height_points == H && x.x == 0 && x.y == 0) t = &x;
    if (!t) return {};
    auto capturer = capture->make_capturer(
        *t, quor::platform::CaptureOptions{1000000, quor::platform::CaptureResolution::Captured, true});
    if (!capturer || !(*capturer)->start()) return {};
    quor::platform::BgrFrame frame;
    if (!(*capturer)->next_frame_into(frame)) return {};
    const double wall0 = now_ms(CLOCK_MONOTONIC), cpu0 = now_ms(CLOCK_THREAD_CPUTIME_ID);
    for (int i = 0; i < frames; ++i) {
        if (changed) frame.width = 0;
        if (!(*capturer)->next_frame_into(frame)) return {};
    }
    return {(now_ms(CLOCK_MONOTONIC) - wall0) / frames, (now_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0) / frames};
}

void side_by_side() {
    constexpr int frames = 300;
    const PerFrame ours = ours_per_frame(frames, true);
    const PerFrame still = ours_per_frame(frames, false);
    const PerFrame ff_bgr = ffmpeg_per_frame(frames, true);
    const PerFrame ff_raw = ffmpeg_per_frame(frames, false);
    std::printf("\n%d frames of 1920x1080 from the same display, per frame (ms):\n", frames);
    std::printf("  %-44s %8s %8s\n", "", "wall", "cpu");
    const auto row = [](const char* name, const PerFrame& p) {
        std::printf("  %-44s %8.3f %8.3f\n", name, p.wall_ms, p.cpu_ms);
    };
    row("ours, grab into BGR (every frame grabbed)", ours);
    row("ours, display unchanged (DAMAGE)", still);
    row("ffmpeg x11grab, bgr24", ff_bgr);
    row("ffmpeg x11grab, no conversion (bgr0)", ff_raw);
    if (ff_bgr.wall_ms <= 0) std::printf("  (ffmpeg missing or failed: scripts/deps.sh installs it)\n");
    if (ff_bgr.wall_ms > 0 && ours.wall_ms > 0)
        std::printf("ours / ffmpeg bgr24: wall %.2f, cpu %.2f (at most 1)\n", ours.wall_ms / ff_bgr.wall_ms,
                    ours.cpu_ms / ff_bgr.cpu_ms);
    if (ours.cpu_ms > 0)
        std::printf("unchanged / changing cpu: %.3f (at most 0.1)\n", still.cpu_ms / ours.cpu_ms);
}

// Keeps the median of each benchmark while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> median_ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median" && !r.error_occurred)
                median_ms[r.run_name.function_name] =
                    r.GetAdjustedRealTime();  // in ms, the time unit set below
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool have_x = std::getenv("DISPLAY") != nullptr;
    benchmark::RegisterBenchmark("memcpy_1080p_bgra", memcpy_1080p);
    benchmark::RegisterBenchmark("convert_1080p_vector", [](benchmark::State& s) { convert(s, false); });
    benchmark::RegisterBenchmark("convert_1080p_portable", [](benchmark::State& s) { convert(s, true); });
    benchmark::RegisterBenchmark("scale_3024x1964_to_1920x1246", scale_3024x1964);
    if (have_x) {
        benchmark::RegisterBenchmark("grab_shm_1080p", grab_shm);
        benchmark::RegisterBenchmark("grab_plain_1080p", grab_plain);
        benchmark::RegisterBenchmark("grab_shm_and_convert_1080p", grab_and_convert);
        benchmark::RegisterBenchmark("capturer_next_frame_1080p", capturer_frame);
    }
    std::vector<char*> args(argv, argv + argc);
    std::string reps = "--benchmark_repetitions=9", aggr = "--benchmark_report_aggregates_only=true",
                unit = "--benchmark_time_unit=ms";
    args.insert(args.begin() + 1, {reps.data(), aggr.data(), unit.data()});
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto& m = reporter.median_ms;
    const auto get = [&](const char* k) { return m.count(k) ? m.at(k) : -1.0; };
    std::printf("\nmedians (ms), conversion variant %s:\n", quor::platform::bgra_to_bgr_variant());
    for (const auto& [name, ms] : m) std::printf("  %-32s %8.3f\n", name.c_str(), ms);
    const double mc = get("memcpy_1080p_bgra");
    if (mc > 0) {
        if (get("grab_shm_and_convert_1080p") > 0)
            std::printf("grab+convert / memcpy        = %.2f (at most 3)\n",
                        get("grab_shm_and_convert_1080p") / mc);
        if (get("capturer_next_frame_1080p") > 0)
            std::printf("capturer frame / memcpy      = %.2f\n", get("capturer_next_frame_1080p") / mc);
        std::printf("vector convert / memcpy      = %.2f\n", get("convert_1080p_vector") / mc);
    }
    if (get("convert_1080p_vector") > 0)
        std::printf("portable / vector convert    = %.2f\n",
                    get("convert_1080p_portable") / get("convert_1080p_vector"));
    std::printf("scale 3024x1964 -> 1920x1246 = %.3f ms (at most 5 on an idle machine)\n",
                get("scale_3024x1964_to_1920x1246"));
    // A loaded machine slows every step alike; measured against memcpy the limit is about 33.
    if (mc > 0)
        std::printf("scale / memcpy               = %.2f\n", get("scale_3024x1964_to_1920x1246") / mc);
    if (have_x) side_by_side();
    return 0;
}
