// Pixel work: the vector conversion gives the plain loop's bytes, scaling keeps colours, the cursor
// blends over and clips.
#include "platform/frame_ops.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace quor::platform {
namespace {

TEST(BgraToBgr, SameBytesAsThePortableLoop) {
    std::mt19937 rng(7);
    // Widths around the vector step sizes, strides with padding, one real frame size.
    const std::uint32_t widths[] = {1, 3, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100, 1919, 1920};
    for (const auto w : widths) {
        for (const std::uint32_t pad : {0u, 4u, 12u}) {
            const std::uint32_t h = 5;
            const std::size_t stride = std::size_t{w} * 4 + pad;
            std::vector<std::uint8_t> src(stride * h);
            for (auto& b : src) b = static_cast<std::uint8_t>(rng());
            // One guard byte after the output catches a store that runs past the end.
            std::vector<std::uint8_t> fast(std::size_t{w} * h * 3 + 1, 0xAB), plain(fast.size(), 0xAB);
            bgra_to_bgr(src.data(), stride, fast.data(), w, h);
            bgra_to_bgr_portable(src.data(), stride, plain.data(), w, h);
            ASSERT_EQ(fast, plain) << "width " << w << " pad " << pad << " variant " << bgra_to_bgr_variant();
            EXPECT_EQ(plain.back(), 0xAB);
        }
    }
}

TEST(BgraToBgr, DropsTheFourthByte) {
    const std::uint8_t src[] = {1, 2, 3, 255, 4, 5, 6, 0};
    std::uint8_t dst[6] = {};
    bgra_to_bgr_portable(src, 8, dst, 2, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(dst, dst + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ScaleBgra, KeepsRegionsAndColours) {
    // Left half blue, right half red, scaled from 3024x1964 to 1920x1246.
    const std::uint32_t sw = 3024, sh = 1964, dw = 1920, dh = 1246;
    std::vector<std::uint32_t> src(std::size_t{sw} * sh);
    for (std::uint32_t y = 0; y < sh; ++y)
        for (std::uint32_t x = 0; x < sw; ++x)
            src[std::size_t{y} * sw + x] = x < sw / 2 ? 0xff0000ffu : 0xffff0000u;
    std::vector<std::uint32_t> dst(std::size_t{dw} * dh);
    ASSERT_TRUE(scale_bgra(reinterpret_cast<const std::uint8_t*>(src.data()), sw * 4, sw, sh,
                           reinterpret_cast<std::uint8_t*>(dst.data()), dw, dh));
    EXPECT_EQ(dst[0] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(dst[std::size_t{dh - 1} * dw] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(dst[dw - 1] & 0xffffff, 0xff0000u);
    EXPECT_EQ(dst[std::size_t{dh / 2} * dw + dw / 4] & 0xffffff, 0x0000ffu);
    EXPECT_EQ(dst[std::size_t{dh / 2} * dw + dw * 3 / 4] & 0xffffff, 0xff0000u);
    EXPECT_FALSE(scale_bgra(reinterpret_cast<const std::uint8_t*>(src.data()), sw * 4, sw, sh,
                            reinterpret_cast<std::uint8_t*>(dst.data()), 0, dh));
}

TEST(DrawCursor, BlendsPremultipliedAndClips) {
    const std::uint32_t w = 4, h = 3;
    std::vector<std::uint8_t> frame(w * h * 4, 100);
    // Opaque white, half-transparent black (premultiplied: colour 0, alpha 128), fully clear.
    const std::uint32_t cursor[] = {0xffffffffu, 0x80000000u, 0x00000000u, 0xffffffffu};
    draw_cursor(frame.data(), w * 4, w, h, cursor, 2, 2, 3, 2);  // only its top-left pixel is inside
    EXPECT_EQ(frame[(2 * w + 3) * 4 + 0], 255);
    EXPECT_EQ(frame[(2 * w + 2) * 4 + 0], 100);
    draw_cursor(frame.data(), w * 4, w, h, cursor, 2, 2, -1, 0);  // left column clipped
    EXPECT_EQ(frame[0 * 4], 50);                                  // black at half alpha over 100
    EXPECT_EQ(frame[(1 * w + 0) * 4], 255);                       // white, its clear neighbour clipped
    EXPECT_EQ(frame[(1 * w + 1) * 4], 100);
}

}  // namespace
}  // namespace quor::platform
