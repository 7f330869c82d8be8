// The 3-byte to 4-byte conversion, the capture size rule and the plane size of a capture.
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

struct SizeCase {
    double width_points, height_points, scale;
    std::optional<std::uint32_t> target_width;
    FrameSize expected;
};

TEST(CaptureSize, FollowsTheDisplaysAspectAndStaysEven) {
    const SizeCase cases[] = {
        {1512, 982, 2, 1920, {1920, 1246}},   // target height 1920 / (1512 / 982), truncated
        {1512, 982, 2, std::nullopt, {3024, 1964}},
        {1512.7, 982.9, 2.5, std::nullopt, {3024, 1964}},  // points and scale truncated first
        {1920, 1080, 1, 1920, {1920, 1080}},
        {1920, 1080, 1, 1280, {1280, 720}},
        {1920, 1080, 1, 640, {640, 360}},
        {1920, 1080, 1, 7680, {1920, 1080}},  // never above the source
        {1366, 768, 1, 1280, {1280, 718}},    // 719 made even
        {1365, 767, 1, std::nullopt, {1364, 766}},
        {1080, 1920, 1, 1920, {1080, 1920}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(capture_output_size(c.width_points, c.height_points, c.scale, c.target_width), c.expected)
            << c.width_points << "x" << c.height_points << " @" << c.scale;
    }
}

TEST(CaptureSize, NamedResolutionsGiveTheirWidths) {
    using common_brel::Resolution;
    EXPECT_EQ(capture_target_width(Resolution::R480p), 640U);
    EXPECT_EQ(capture_target_width(Resolution::R720p), 1280U);
    EXPECT_EQ(capture_target_width(Resolution::R1080p), 1920U);
    EXPECT_EQ(capture_target_width(Resolution::R1440p), 2560U);
    EXPECT_EQ(capture_target_width(Resolution::R2160p), 3840U);
    EXPECT_EQ(capture_target_width(Resolution::R4320p), 7680U);
    EXPECT_EQ(capture_target_width(Resolution::Captured), std::nullopt);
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
