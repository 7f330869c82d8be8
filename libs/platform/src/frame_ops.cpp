// Pixel work of the capture path. The conversion picks its vector form once, by what the processor
// offers; every form writes the same bytes as the plain loop.
#include "platform/frame_ops.hpp"

#include <pixman.h>

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Turns 4-byte pixels into packed 3-byte ones, scales 4-byte images through pixman and blends a
// cursor into a 4-byte frame. For the conversion, the first use picks a row function for the
// processor and keeps it; each image then runs that function row by row. The wider row functions
// pass their leftover pixels down to the narrower ones, ending in the plain loop. Scaling and
// cursor drawing work on 4-byte pixels, so they have to come before the conversion. All buffers
// belong to the caller.
#define QUOR_X86 1
#endif

namespace quor::platform {

namespace {

// Drops the fourth byte of each pixel. It also finishes the rows of the vector forms, where a
// width of 0 is normal and does nothing.
void row_portable(const std::uint8_t* s, std::uint8_t* d, std::uint32_t width) noexcept {
    for (std::uint32_t i = 0; i < width; ++i, s += 4, d += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    }
}

#ifdef QUOR_X86
// 16 pixels per step: four shuffles pack 12 of every 16 bytes, three stores of 16 write 48.
__attribute__((target("ssse3"))) void row_ssse3(const std::uint8_t* s, std::uint8_t* d,
                                                std::uint32_t width) noexcept {
    // An index of -1 makes the shuffle write zero. The four empty top bytes must be zero because
    // the results are joined with OR below.
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::uint32_t i = 0;
    // Only whole groups of 16 are taken, so no load or store passes the row's end. A width of 40
    // gives two steps and leaves 8 pixels for the plain loop.
    for (; i + 16 <= width; i += 16, s += 64, d += 48) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), pack);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), pack);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32)), pack);
        const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48)), pack);
        // The 48 output bytes are split as 12 of `a` and 4 of `b`, then 8 of `b` and 8 of `c`,
        // then 4 of `c` and 12 of `e`.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16),
                         _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32),
                         _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
    }
    row_portable(s, d, width - i);
}

// 32 pixels per step: in-lane shuffles, then the 24 useful bytes of each 32 are moved together.
__attribute__((target("avx2"))) void row_avx2(const std::uint8_t* s, std::uint8_t* d,
                                              std::uint32_t width) noexcept {
    // This shuffle works within each 16-byte half separately, so the pattern is given twice.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    // After the shuffle the useful 4-byte groups are 0 to 2 and 4 to 6. This order closes the gap
    // by moving the empty group 3 behind them.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    std::uint32_t i = 0;
    for (; i + 32 <= width; i += 32, s += 128, d += 96) {
        // Each of p0..p3 holds 24 packed bytes at its bottom; the top 8 are junk.
        const __m256i p0 = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), pack), lanes);
        const __m256i p1 = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)), pack), lanes);
        const __m256i p2 = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 64)), pack), lanes);
        const __m256i p3 = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 96)), pack), lanes);
        // Write front to back so each store's junk tail is covered by the next; the last one of the
        // step is done in two halves to stay inside the 96 bytes.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), p0);
        // Starts 24 bytes on, not 32, and so overwrites the last 8 bytes of the store before it.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 24), p1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 48), p2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 72), _mm256_castsi256_si128(p3));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 88), _mm256_extracti128_si256(p3, 1));
    }
    // At most 31 pixels remain. A width of 50 is done as 32 here, 16 in the narrower form and 2 in
    // the plain loop.
    row_ssse3(s, d, width - i);
}
#endif

using RowFn = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t) noexcept;

struct Choice {
    RowFn fn;
    const char* name;
};

// Tests the widest form first. The vector functions are compiled for instructions the processor
// may lack, so they may only be called after the matching check.
Choice choose() noexcept {
#ifdef QUOR_X86
    // Fills the data the checks below read, which may not be ready yet if the first call comes
    // from a static initialiser.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return {row_avx2, "avx2"};
    if (__builtin_cpu_supports("ssse3")) return {row_ssse3, "ssse3"};
#endif
    return {row_portable, "portable"};
}

const Choice& chosen() noexcept {
    // Initialised once, even when several threads arrive together; afterwards the name reported
    // and the function used always agree.
    static const Choice c = choose();
    return c;
}

}  // namespace

// Source rows may have padding, given by `src_stride`, but output rows are packed. `dst` needs
// `width * height * 3` bytes.
void bgra_to_bgr(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst, std::uint32_t width,
                 std::uint32_t height) noexcept {
    const RowFn fn = chosen().fn;
    for (std::uint32_t y = 0; y < height; ++y)
        fn(src + y * src_stride, dst + std::size_t{y} * width * 3, width);
}

// Uses the plain loop on every processor, which gives a reference for the bytes the chosen form
// must produce.
void bgra_to_bgr_portable(const std::uint8_t* src, std::size_t src_stride, std::uint8_t* dst,
                          std::uint32_t width, std::uint32_t height) noexcept {
    for (std::uint32_t y = 0; y < height; ++y)
        row_portable(src + y * src_stride, dst + std::size_t{y} * width * 3, width);
}

const char* bgra_to_bgr_variant() noexcept {
    return chosen().name;
}

// Rows of `dst` are `dst_width * 4` bytes with no padding. When the answer is false, nothing has
// been written to it.
bool scale_bgra(const std::uint8_t* src, std::size_t src_stride, std::uint32_t src_width,
                std::uint32_t src_height, std::uint8_t* dst, std::uint32_t dst_width,
                std::uint32_t dst_height) noexcept {
    // A zero size would divide by zero in the ratios below, and pixman needs rows that are whole
    // 32-bit words.
    if (src_width == 0 || src_height == 0 || dst_width == 0 || dst_height == 0 || src_stride % 4 != 0)
        return false;
    // pixman's fixed-point numbers have 16 integer bits including the sign, so the largest ratio,
    // 32767 to 1, still fits.
    if (src_width > 32767 || src_height > 32767 || dst_width > 32767 || dst_height > 32767) return false;
    // pixman only reads the source image; its interface just has no const.
    auto* s = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, static_cast<int>(src_width), static_cast<int>(src_height),
        reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(src)), static_cast<int>(src_stride));
    // Wraps the caller's memory without copying; releasing the image later does not free the
    // pixels.
    auto* d =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, static_cast<int>(dst_width), static_cast<int>(dst_height),
                                 reinterpret_cast<std::uint32_t*>(dst), static_cast<int>(dst_width * 4));
    // Either creation can fail alone, so the one that succeeded must be released.
    if (!s || !d) {
        if (s) pixman_image_unref(s);
        if (d) pixman_image_unref(d);
        return false;
    }
    pixman_transform_t t;
    // The transform maps output positions back to source positions, hence source over output:
    // shrinking 1920 to 1280 uses 1.5.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(src_width) / dst_width),
                                pixman_double_to_fixed(double(src_height) / dst_height));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    // Edge pixels repeat instead of fading to black at the borders.
    pixman_image_set_repeat(s, PIXMAN_REPEAT_PAD);
    // The source operator replaces the output pixels, so what `dst` held before does not matter.
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, static_cast<int>(dst_width),
                             static_cast<int>(dst_height));
    pixman_image_unref(s);
    pixman_image_unref(d);
    return true;
}

// Blends in place and clips to the frame, so the cursor may lie partly or wholly outside. The
// fourth byte of a frame pixel is left as it was.
void draw_cursor(std::uint8_t* frame, std::size_t stride, std::uint32_t width, std::uint32_t height,
                 const std::uint32_t* cursor, std::uint32_t cursor_width, std::uint32_t cursor_height,
                 std::int32_t x, std::int32_t y) noexcept {
    for (std::uint32_t cy = 0; cy < cursor_height; ++cy) {
        // Computed in 64 bits, so a negative start stays negative instead of wrapping. With `y` at
        // -3, cursor rows 0 to 2 are skipped and row 3 lands on frame row 0.
        const std::int64_t fy = std::int64_t{y} + cy;
        if (fy < 0 || fy >= height) continue;
        for (std::uint32_t cx = 0; cx < cursor_width; ++cx) {
            const std::int64_t fx = std::int64_t{x} + cx;
            if (fx < 0 || fx >= width) continue;
            const std::uint32_t p = cursor[std::size_t{cy} * cursor_width + cx];
            const std::uint32_t a = p >> 24;
            if (a == 0) continue;
            std::uint8_t* px =
                frame + static_cast<std::size_t>(fy) * stride + static_cast<std::size_t>(fx) * 4;
            const std::uint32_t inv = 255 - a;
            // Premultiplied: source plus what shows through.
            for (int ch = 0; ch < 3; ++ch) {
                // Adding 127 rounds the division to nearest. With alpha 128, colour 100 and a
                // frame value of 200, it is 100 + (200 * 127 + 127) / 255 = 200.
                const std::uint32_t v = ((p >> (8 * ch)) & 0xff) + (px[ch] * inv + 127) / 255;
                // The sum passes 255 only if a colour byte exceeds its alpha; without the limit
                // the cast would wrap it to a dark value.
                px[ch] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
            }
        }
    }
}

}  // namespace quor::platform
