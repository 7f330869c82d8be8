// One 1920x1080 frame from 3-byte to 4-byte pixels: with shuffles, pixel by pixel, and a naive byte
// loop, next to a memcpy of the 4-byte output, all in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "data/frame_format.hpp"

namespace {

// 1920 * 1080 is 2,073,600 pixels, so a frame is 6,220,800 bytes at three per pixel and 8,294,400
// at four.
constexpr std::size_t pixels = 1920 * 1080;

// The vectors are filled as they are built, so their pages are already touched before a timed loop
// uses them.
struct Buffers {
    std::vector<std::uint8_t> bgr = std::vector<std::uint8_t>(pixels * 3, 0x5A);
    std::vector<std::uint8_t> bgra = std::vector<std::uint8_t>(pixels * 4, 0);
    std::vector<std::uint8_t> copy_source = std::vector<std::uint8_t>(pixels * 4, 0x5A);
};

// Built on the first call, ahead of the timed loop, then shared: each benchmark overwrites bgra
// and none reads it, so their order doesn't matter.
Buffers& buffers() {
    static Buffers b;
    return b;
}

void BM_MemcpyOfOutput(benchmark::State& state) {
    auto& b = buffers();
    for (auto _ : state) {
        std::memcpy(b.bgra.data(), b.copy_source.data(), b.bgra.size());
        // Makes the compiler treat the written bytes as observed; without it the copy could be
        // dropped as dead work.
        benchmark::ClobberMemory();
    }
    // Counts output bytes, as the other benchmarks here do, so the rates compare directly.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bgra.size()));
}

void BM_ConvertShuffles(benchmark::State& state) {
    auto& b = buffers();
    state.SetLabel(quor_tavrik::bgr_conversion_is_vectorised() ? "shuffles" : "portable fallback");
    for (auto _ : state) {
        quor_tavrik::convert_bgr_to_bgra(b.bgr, b.bgra.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bgra.size()));
}

void BM_ConvertPortable(benchmark::State& state) {
    auto& b = buffers();
    for (auto _ : state) {
        quor_tavrik::convert_bgr_to_bgra_portable(b.bgr, b.bgra.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bgra.size()));
}

// The obvious loop, kept from being vectorised, for scale.
__attribute__((optimize("no-tree-vectorize"))) void naive(const std::uint8_t* in, std::uint8_t* out,
                                                          std::size_t n) {
    // Pixel 2 reads bytes 6 to 8 and writes 8 to 11, the last one opaque alpha. The output runs
    // ahead of the input, so converting in place would overwrite pixels not yet read.
    for (std::size_t i = 0; i < n; ++i) {
        out[i * 4] = in[i * 3];
        out[i * 4 + 1] = in[i * 3 + 1];
        out[i * 4 + 2] = in[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
}

void BM_ConvertNaiveLoop(benchmark::State& state) {
    auto& b = buffers();
    for (auto _ : state) {
        naive(b.bgr.data(), b.bgra.data(), pixels);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * b.bgra.size()));
}

BENCHMARK(BM_MemcpyOfOutput)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertShuffles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertNaiveLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
