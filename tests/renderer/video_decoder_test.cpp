// A taken frame shown in the screen's image: buffers trade places instead of being copied, and the
// image's old buffer goes back to the slot.
#include "data/video_decoder.hpp"

#include <gtest/gtest.h>

namespace quor_tavrik {
namespace {

TEST(ShowFrame, AFrameOfTheImagesLengthBecomesItsPixelsAndTheOldBufferGoesBackToTheSlot) {
    engine::Image image = screen_image({4, 2});
    // Moving a vector hands over its buffer at the same address, so the addresses noted here and
    // below can tell a trade from a copy.
    const std::uint8_t* old_pixels = image.data.data();
    // Four bytes a pixel: 4 x 2 x 4 = 32, the length of the image's own data.
    std::vector<std::uint8_t> frame(4 * 2 * 4, 0x42);
    const std::uint8_t* frame_bytes = frame.data();
    LatestFrame latest;

    show_frame(image, std::move(frame), latest);

    EXPECT_EQ(image.data, std::vector<std::uint8_t>(4 * 2 * 4, 0x42));
    EXPECT_EQ(image.data.data(), frame_bytes) << "the frame's bytes were copied";
    ASSERT_EQ(latest.spare_count, 1U);
    EXPECT_EQ(latest.spares[0].data(), old_pixels);
    EXPECT_EQ(latest.spares[0].size(), 4U * 2U * 4U);
}

TEST(ShowFrame, AFrameOfAnotherLengthOrAnImageWithoutPixelsLeavesTheImageAndGivesTheFrameBack) {
    struct Case {
        const char* name;
        engine::Image image;
        std::size_t frame_length;
    };
    // A frame of 32 bytes would suit a 4 x 2 image, but this one holds no bytes, so the lengths
    // still differ.
    engine::Image empty = screen_image({4, 2});
    empty.data.clear();
    std::vector<Case> cases;
    // Against the image's 32 bytes, 16 is too short and 64 too long.
    cases.push_back({"shorter frame", screen_image({4, 2}), 16});
    cases.push_back({"longer frame", screen_image({4, 2}), 64});
    cases.push_back({"image without pixels", empty, 32});
    for (auto& c : cases) {
        const std::vector<std::uint8_t> before = c.image.data;
        // A new slot for each case, so the one spare found afterwards must be this case's frame.
        LatestFrame latest;
        show_frame(c.image, std::vector<std::uint8_t>(c.frame_length, 0x11), latest);
        EXPECT_EQ(c.image.data, before) << c.name;
        ASSERT_EQ(latest.spare_count, 1U) << c.name;
        EXPECT_EQ(latest.spares[0].size(), c.frame_length) << c.name;
    }
}

}  // namespace
}  // namespace quor_tavrik
