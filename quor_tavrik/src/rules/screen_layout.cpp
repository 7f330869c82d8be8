// Placement and click mapping of screens.
#include "rules/screen_layout.hpp"

namespace quor_tavrik {

// A lone screen is returned wherever it stands, because the search below would pass over one at x
// <= 0.
ScreenSlot rightmost_screen(std::span<const ScreenSlot> screens) {
    if (screens.size() == 1) {
        return screens.front();
    }
    std::optional<ScreenSlot> best;
    for (const ScreenSlot& slot : screens) {
        // The strict comparison keeps the earlier of two equal screens: of x = 1, 3, 3 the second
        // wins.
        if (slot.translation.x > 0.0F && (!best || slot.translation.x > best->translation.x)) {
            best = slot;
        }
    }
    return best.value_or(ScreenSlot{});
}

glm::vec3 beside(const ScreenSlot& rightmost) {
    return {rightmost.translation.x + rightmost.plane.width + screen_gap, rightmost.translation.y,
            rightmost.translation.z};
}

std::int64_t click_millis(std::chrono::nanoseconds duration) {
    // Both steps cut towards zero, so 200.9 ms counts as 200.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto nanos = (duration - seconds).count();
    return seconds.count() * 1000 + nanos / 1'000'000;
}

glm::vec2 click_pixel(glm::vec2 hit, glm::vec2 origin, PlaneSize plane, FrameSize frame) {
    const float fw = static_cast<float>(frame.width);
    const float fh = static_cast<float>(frame.height);
    // With a plane 4 wide and a frame 1920 wide, a hit 1 right of the origin gives 1/2 * 960 + 960
    // = 1440.
    const float px = (hit.x - origin.x) / (plane.width * 0.5F) * (fw * 0.5F) + fw * 0.5F;
    // World y grows upwards and pixel y downwards, hence the subtraction from the frame height.
    const float py = fh - ((hit.y - origin.y) / (plane.height * 0.5F) * (0.5F * fh) + 0.5F * fh);
    return {px, py};
}

}  // namespace quor_tavrik
