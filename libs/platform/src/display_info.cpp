#include "platform/display_info.hpp"

namespace quor::platform {

Result<std::vector<DisplayInfo>, DisplayError> DisplayInformation::displays_containing(
    double x, double y, std::size_t max_answers) {
    auto all = displays();
    if (!all) return Err{all.error()};
    std::vector<DisplayInfo> found;
    for (auto& d : *all) {
        if (found.size() >= max_answers) break;
        // Half-open rectangles, so a point on a shared edge belongs to the display on its right or below.
        if (x >= d.x && y >= d.y && x < double(d.x) + d.width && y < double(d.y) + d.height)
            found.push_back(d);
    }
    return found;
}

Result<std::vector<DisplayInfo>, DisplayError> FakeDisplayInformation::displays() {
    if (failure) return Err{DisplayError{*failure}};
    return list;
}

}  // namespace quor::platform
