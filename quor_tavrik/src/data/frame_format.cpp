// Frame conversion with byte shuffles where the processor has them, and the plane size.
#include "data/frame_format.hpp"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns packed 3-byte pixels into 4-byte pixels with full alpha, and sizes the plane a frame is
// shown on. On x86 this macro compiles in a shuffle path, used at run time only if the processor
// reports SSSE3. That path converts whole blocks of 16 pixels and returns how many it did; the
// portable loop finishes the rest, which without the shuffles is the entire frame.
#define QUOR_TAVRIK_X86 1
#endif

namespace quor_tavrik {

void convert_bgr_to_bgra_portable(std::span<const std::uint8_t> bgr, std::uint8_t* bgra) {
    // Integer division drops an incomplete last group: 8 bytes give 2 pixels and the last 2 bytes
    // are not read.
    const std::size_t pixels = bgr.size() / 3;
    const std::uint8_t* in = bgr.data();
    for (std::size_t i = 0; i < pixels; ++i) {
        // Input bytes 10, 20, 30 give 0xFF1E140A, and the shifts below take them out again as 10,
        // 20, 30, 255 whatever the machine's byte order.
        const std::uint32_t px =
            std::uint32_t{in[0]} | (std::uint32_t{in[1]} << 8U) | (std::uint32_t{in[2]} << 16U) | 0xFF000000U;
        // Little-endian store keeps the bytes in blue, green, red, alpha order.
        const std::uint8_t out[4] = {static_cast<std::uint8_t>(px), static_cast<std::uint8_t>(px >> 8U),
                                     static_cast<std::uint8_t>(px >> 16U), 0xFF};
        std::memcpy(bgra, out, 4);
        in += 3;
        bgra += 4;
    }
}

#ifdef QUOR_TAVRIK_X86
namespace {

// 16 input pixels (48 bytes) per round: four 12-byte groups, each spread into 16 bytes by one shuffle.
__attribute__((target("ssse3"))) std::size_t convert_ssse3(const std::uint8_t* in, std::size_t pixels,
                                                           std::uint8_t* out) {
    // An index of -1 has its high bit set, which makes the shuffle write zero there; the OR with
    // alpha then turns that byte into 255.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000U));
    // The fourth group is loaded from byte 32, so no load reaches past the round's 48 bytes.
    const __m128i last = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    std::size_t done = 0;
    // Only full blocks: 37 pixels run two rounds and return 32, leaving 5 to the caller.
    while (done + 16 <= pixels) {
        const std::uint8_t* src = in + done * 3;
        std::uint8_t* dst = out + done * 4;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 24));
        // Pixel 12 starts at byte 36, which is index 4 of this load, hence the shifted indices in
        // `last`. Loading from 36 would read up to byte 51.
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(_mm_shuffle_epi8(a, spread), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16),
                         _mm_or_si128(_mm_shuffle_epi8(b, spread), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32),
                         _mm_or_si128(_mm_shuffle_epi8(c, spread), alpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 48),
                         _mm_or_si128(_mm_shuffle_epi8(d, last), alpha));
        done += 16;
    }
    return done;
}

bool has_ssse3() {
    // The processor is asked once, on the first call; later calls reuse the answer.
    static const bool yes = __builtin_cpu_supports("ssse3") != 0;
    return yes;
}

}  // namespace
#endif

void convert_bgr_to_bgra(std::span<const std::uint8_t> bgr, std::uint8_t* bgra) {
    std::size_t done = 0;
#ifdef QUOR_TAVRIK_X86
    if (has_ssse3()) {
        done = convert_ssse3(bgr.data(), bgr.size() / 3, bgra);
    }
#endif
    // Picks up where the blocks ended: after 32 pixels the input continues at byte 96 and the
    // output at byte 128.
    convert_bgr_to_bgra_portable(bgr.subspan(done * 3), bgra + done * 4);
}

bool bgr_conversion_is_vectorised() {
#ifdef QUOR_TAVRIK_X86
    return has_ssse3();
#else
    return false;
#endif
}

std::vector<std::uint8_t> to_bgra(std::span<const std::uint8_t> bgr) {
    std::vector<std::uint8_t> out(bgra_length(bgr.size()));
    convert_bgr_to_bgra(bgr, out.data());
    return out;
}

PlaneSize plane_size_for(FrameSize frame) {
    const float longer = static_cast<float>(std::max(frame.width, frame.height));
    // Both sides are zero here, and dividing by it would give an infinite scale; the result is an
    // empty plane.
    if (longer == 0.0F) {
        return {};
    }
    // A 1920 by 1080 frame has scale 6 / 1920 = 0.003125 and becomes 6 by 3.375 units.
    const float scale = 6.0F / longer;
    return {static_cast<float>(frame.width) * scale, static_cast<float>(frame.height) * scale};
}

}  // namespace quor_tavrik
