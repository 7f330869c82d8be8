// The rules that need no window system: output size, EDID names, physical sizes, addresses.
#include <gtest/gtest.h>

#include <array>

#include "platform/edid.hpp"
#include "platform/opener.hpp"
#include "platform/screen_capture.hpp"
#include "platform/virtual_displays.hpp"

namespace quor::platform {
namespace {

// One row of the size table: the source in points with its scale, the chosen resolution and the
// frame size that must come out.
struct SizeCase {
    double width_points, height_points, scale;
    CaptureResolution resolution;
    FrameSize expected;
};

TEST(CaptureOutputSize, FollowsTheSizeRule) {
    // The source in pixels is whole points times whole scale, so 1512x982 at 2 is 3024x1964. A
    // narrower target width scales the height with it: 1964 * 1920 / 3024 is 1246.98, which
    // becomes 1246. A source no wider than the target keeps its size, apart from odd sides losing
    // one.
    const SizeCase cases[] = {
        {1920, 1080, 1, CaptureResolution::R720p, {1280, 720}},
        {1920, 1080, 1, CaptureResolution::R1080p, {1920, 1080}},
        {1920, 1080, 1, CaptureResolution::R2160p, {1920, 1080}},  // never above the source
        {1920, 1080, 1, CaptureResolution::Captured, {1920, 1080}},
        {1512, 982, 2, CaptureResolution::R1080p, {1920, 1246}},
        {1512, 982, 2, CaptureResolution::Captured, {3024, 1964}},
        {1512.9, 982.7, 2.9, CaptureResolution::Captured, {3024, 1964}},  // points and scale truncated
        {1921, 1081, 1, CaptureResolution::Captured, {1920, 1080}},       // odd sides lose one
        {1280, 1024, 1, CaptureResolution::R480p, {640, 512}},
        {1000, 1000, 1, CaptureResolution::R720p, {1000, 1000}},
        {1080, 1920, 1, CaptureResolution::R720p, {1080, 1920}},  // portrait: width under the target
        {3840, 2160, 1, CaptureResolution::R1440p, {2560, 1440}},
        {5000, 1001, 1, CaptureResolution::R4320p, {5000, 1000}},
        {0, 0, 1, CaptureResolution::R1080p, {0, 0}},
    };
    for (const auto& c : cases) {
        CaptureTarget t;
        t.width_points = c.width_points;
        t.height_points = c.height_points;
        t.scale_factor = c.scale;
        EXPECT_EQ(capture_output_size(t, c.resolution), c.expected)
            << c.width_points << "x" << c.height_points << " scale " << c.scale << " res "
            << static_cast<int>(c.resolution);
    }
}

TEST(CaptureOutputSize, TargetWidths) {
    EXPECT_EQ(capture_target_width(CaptureResolution::R480p), 640u);
    EXPECT_EQ(capture_target_width(CaptureResolution::R4320p), 7680u);
    // Without a target width the source size is kept, so there is no number to return.
    EXPECT_EQ(capture_target_width(CaptureResolution::Captured), std::nullopt);
}

// Builds a 128-byte block that is zero except for one 18-byte descriptor. The four slots start at
// byte 54, so slot must be 0 to 3; slot 3 covers bytes 108 to 125. The header and checksum stay
// zero, so these tests rely on the reader not demanding them.
std::array<std::uint8_t, 128> edid_with(std::size_t slot, std::uint8_t tag, std::string_view text) {
    std::array<std::uint8_t, 128> e{};
    const std::size_t at = 54 + slot * 18;
    // The first slot of a real EDID holds the preferred timing (nonzero pixel clock).
    if (slot != 0) {
        e[54] = 0x01;
        e[55] = 0x1d;
    }
    // The three bytes before the tag stay zero, which marks a display descriptor instead of a
    // timing. The text field starts at byte 5 and fills the remaining 13.
    e[at + 3] = tag;
    std::size_t i = 0;
    for (; i < text.size() && i < 13; ++i) e[at + 5 + i] = static_cast<std::uint8_t>(text[i]);
    // Shorter text ends with a line feed and is padded with spaces: "DELL U2720Q" has 11
    // characters, then the line feed, then one space. Text of 13 or more leaves no room for a
    // terminator.
    if (i < 13) e[at + 5 + i++] = 0x0A;
    for (; i < 13; ++i) e[at + 5 + i] = ' ';
    return e;
}

TEST(EdidMonitorName, ReadsTheNameDescriptor) {
    EXPECT_EQ(edid_monitor_name(edid_with(1, 0xFC, "DELL U2720Q")), "DELL U2720Q");
    EXPECT_EQ(edid_monitor_name(edid_with(3, 0xFC, "XREAL Air")), "XREAL Air");
    EXPECT_EQ(edid_monitor_name(edid_with(2, 0xFC, "ABCDEFGHIJKLMNOP")), "ABCDEFGHIJKLM");  // 13 at most
    EXPECT_EQ(edid_monitor_name(edid_with(1, 0xFF, "SERIAL123")), std::nullopt);  // serial, not name
    // An empty name counts as no name, not as an empty string.
    EXPECT_EQ(edid_monitor_name(edid_with(1, 0xFC, "")), std::nullopt);
    const auto e = edid_with(1, 0xFC, "Short");
    // Slot 1 ends at byte 89, so the name is inside these 100 bytes; the block is refused for
    // being shorter than 128.
    EXPECT_EQ(edid_monitor_name(std::span<const std::uint8_t>(e.data(), 100)), std::nullopt);
    EXPECT_EQ(edid_monitor_name({}), std::nullopt);
}

TEST(VirtualDisplaySize, MillimetresFromPixelsPerInch) {
    // Pixels divided by pixels per inch, times 25.4: 1920 / 110 * 25.4 is about 443.35.
    EXPECT_NEAR(size_in_millimetres(1920, 110), 443.3454545, 1e-6);
    EXPECT_NEAR(size_in_millimetres(1080, 110), 249.3818181, 1e-6);
    // A density of zero gives zero instead of a division by zero.
    EXPECT_EQ(size_in_millimetres(1920, 0), 0.0);
}

TEST(OpenableWebAddress, OnlyHttpAndHttpsWithAHost) {
    // The scheme must match as a whole but in either case, a host must follow the slashes, and
    // spaces or line breaks reject the address. Text before the scheme is refused as well, so the
    // handler cannot receive it as an option.
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/download/1.2.dmg", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/?a=b#c", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com", false},
        {"/usr/bin/xterm", false},
        {"-e https://example.com", false},
        {"https://", false},
        {"https:///path", false},
        {"https://exa mple.com", false},
        {"https://example.com/\nrm", false},
        {"", false},
        {"httpsx://example.com", false},
    };
    for (const auto& [address, ok] : cases) EXPECT_EQ(is_openable_web_address(address), ok) << address;
}

}  // namespace
}  // namespace quor::platform
