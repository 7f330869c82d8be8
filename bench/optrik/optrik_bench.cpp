// Fusion filter updates per second on one core (alone and under the shared lock, as the glasses
// thread does it) and the decode cost per sample of each family's motion report.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "optrik/head_pose_data.hpp"
#include "optrik/head_tracking.hpp"
#include "optrik/reports.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

void FilterUpdate(benchmark::State& state) {
    optrik::HeadPoseData pose;
    float t = 0.0F;
    for (auto _ : state) {
        t += 0.001F;
        pose.update({0.01F, -0.02F, 0.03F}, {0.1F * t, 0.2F, 9.8F}, 0.001F);
        benchmark::DoNotOptimize(pose.angles);
    }
    state.counters["updates/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FilterUpdate);

// One sample's work on the glasses thread: the step rule, then the update with the lock held.
void GlassesThreadSample(benchmark::State& state) {
    std::mutex mutex;
    optrik::HeadPoseData pose;
    optrik::SampleClock clock;
    std::uint64_t stamp = 0;
    for (auto _ : state) {
        stamp += 1000;
        if (const auto dt = clock.step(stamp)) {
            const std::lock_guard lock(mutex);
            pose.update({0.01F, 0.0F, 0.0F}, {0.0F, 0.0F, 9.81F}, *dt);
        }
        benchmark::DoNotOptimize(pose.angles);
    }
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GlassesThreadSample);

void AirDecode(benchmark::State& state) {
    Bytes report(64, 0x11);
    report[0] = 0x01;
    report[1] = 0x02;
    const std::array<float, 3> bias{0.1F, 0.2F, 0.3F};
    for (auto _ : state) benchmark::DoNotOptimize(optrik::reports::air_imu_sample(report, bias, bias));
}
BENCHMARK(AirDecode);

void LightDecode(benchmark::State& state) {
    Bytes report(128, 0x11);
    report[0] = 0x01;
    const std::array<float, 3> bias{0.1F, 0.2F, 0.3F};
    for (auto _ : state) benchmark::DoNotOptimize(optrik::reports::light_imu_sample(report, bias, bias));
}
BENCHMARK(LightDecode);

// A received chunk holding one message, cut and decoded.
void OneDecode(benchmark::State& state) {
    using namespace optrik::reports;
    Bytes message(one_header.begin(), one_header.end());
    message.resize(120, 0x11);
    message.insert(message.end(), one_sensor_marker.begin(), one_sensor_marker.end());
    message.insert(message.end(), one_trailer.begin(), one_trailer.end());
    OneStreamParser parser;
    for (auto _ : state) {
        parser.append(message);
        benchmark::DoNotOptimize(parser.next());
    }
}
BENCHMARK(OneDecode);

}  // namespace
BENCHMARK_MAIN();
