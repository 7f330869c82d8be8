// The 3-byte to 4-byte conversion and the plane size of a capture.
#include "data/frame_format.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace quor_tavrik {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(gen());
    }
    return v;
}

TEST(FrameConversion, KeepsEachGroupAndAddsOpaqueAlpha) {
    const std::vector<std::uint8_t> bgr = {1, 2, 3, 250, 251, 252, 9};
    const auto out = to_bgra(bgr);
    EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 255, 250, 251, 252, 255}));
}

TEST(FrameConversion, EveryLengthMatchesThePixelByPixelForm) {
    // Lengths around the 16-pixel rounds of the shuffle path, with and without stray tail bytes.
    for (std::size_t n = 0; n < 48 * 5 + 4; ++n) {
        const auto bgr = random_bytes(n, static_cast<std::uint32_t>(n));
        std::vector<std::uint8_t> expected(bgra_length(n) + 8, 0xAB);
        std::vector<std::uint8_t> got(bgra_length(n) + 8, 0xAB);
        convert_bgr_to_bgra_portable(bgr, expected.data());
        convert_bgr_to_bgra(bgr, got.data());
        ASSERT_EQ(got, expected) << "length " << n;
        // Nothing is written past the converted pixels.
        for (std::size_t i = bgra_length(n); i < got.size(); ++i) {
            ASSERT_EQ(got[i], 0xAB);
        }
    }
}

TEST(FrameConversion, FullFrameMatchesThePixelByPixelForm) {
    const auto bgr = random_bytes(1920 * 1080 * 3, 7);
    std::vector<std::uint8_t> expected(bgra_length(bgr.size()));
    convert_bgr_to_bgra_portable(bgr, expected.data());
    EXPECT_EQ(to_bgra(bgr), expected);
}

TEST(PlaneSize, LongerSideIsSixUnits) {
    const auto landscape = plane_size_for({1920, 1080});
    EXPECT_EQ(landscape.width, 6.0F);
    EXPECT_EQ(landscape.height, 3.375F);
    const auto portrait = plane_size_for({1080, 1920});
    EXPECT_EQ(portrait.width, 3.375F);
    EXPECT_EQ(portrait.height, 6.0F);
    // The 32-bit arithmetic shows in the last digit.
    EXPECT_EQ(plane_size_for({1280, 720}).height, 3.3750002F);
    EXPECT_EQ(plane_size_for({3024, 1964}).width, 6.0000005F);
}

}  // namespace
}  // namespace quor_tavrik
