// The centre a clicked desktop's pointer goes to, and the search for the command line's JSON text.
#include "data/utils.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "rules/desktop_centre.hpp"

namespace quor_tavrik {
namespace {

// The centre is position + size / scale / 2. In the third case x is 100 + 2000 / 2 / 2 = 600;
// scaling the position as well would give 550. The results are exact in binary, so plain equality
// will do.
TEST(DesktopCentre, OnlyTheSizeIsDividedByTheScale) {
    struct Case {
        std::int32_t x, y;
        std::uint32_t w, h;
        double scale;
        double cx, cy;
    };
    const Case cases[] = {
        {0, 0, 3840, 2160, 2.0, 960, 540},
        {-1920, 0, 1920, 1080, 1.0, -960, 540},
        {100, 50, 2000, 1000, 2.0, 600, 300},
        {1920, 0, 1920, 1080, 1.0, 2880, 540},
    };
    for (const auto& c : cases) {
        const auto p = desktop_centre(c.x, c.y, c.w, c.h, c.scale);
        EXPECT_EQ(p.x, c.cx);
        EXPECT_EQ(p.y, c.cy);
    }
}

// The value is whatever argument follows the first exact "--json". The search starts at index 0,
// so the program name gets no special treatment, and a "--" in front doesn't stop it. Another
// case, the "=" form or a missing value gives nothing.
TEST(JsonArgument, FirstJsonOptionWithAValue) {
    using Args = std::vector<const char*>;
    struct Case {
        Args args;
        std::optional<std::string_view> expected;
    };
    const Case cases[] = {
        {{"quor_tavrik"}, std::nullopt},
        {{"quor_tavrik", "--json"}, std::nullopt},
        {{"quor_tavrik", "--", "--json", "{}"}, "{}"},
        {{"quor_tavrik", "--json", "a", "--json", "b"}, "a"},
        {{"--json", "path-is-searched"}, "path-is-searched"},
        {{"quor_tavrik", "--JSON", "x"}, std::nullopt},
        {{"quor_tavrik", "--json=x"}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_argument(c.args), c.expected);
    }
}

}  // namespace
}  // namespace quor_tavrik
