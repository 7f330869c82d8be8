// Line icons (the lucide set, turned into a table at build time), drawn as inline SVG with width,
// height, fill and class.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webui/element.hpp"

namespace webui {

/// How an icon is drawn.
struct IconProps {
    int width = 24;
    int height = 24;
    std::string fill = "none";
    std::string class_{};
};

/// The inner SVG markup of the icon `name` ("minus", "glasses", "step-back", ...), if the set has it.
[[nodiscard]] std::optional<std::string_view> icon_markup(std::string_view name);
/// Names of every icon, sorted.
[[nodiscard]] std::vector<std::string_view> icon_names();

/// The icon as an `svg` element (24 by 24 view box, stroked in the current colour). An unknown
/// name draws an empty box.
[[nodiscard]] Element icon(std::string_view name, const IconProps& props = {});

}  // namespace webui
