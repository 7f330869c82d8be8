// Icons drawn as inline SVG from the generated table.
#include "webui/icons.hpp"

#include <algorithm>

#include "icon_table.hpp"

namespace webui {

// Draws named icons as inline SVG with markup from a table. `icon_markup` finds the name by binary
// search, so the table has to stay sorted by name; `icon` wraps the result in an svg element whose
// stroke follows the surrounding text colour, and `icon_names` lists the names in table order.
std::optional<std::string_view> icon_markup(std::string_view name) {
    const auto* begin = detail::icon_table;
    const auto* end = detail::icon_table + detail::icon_count;
    const auto* it = std::lower_bound(
        begin, end, name, [](const detail::IconEntry& e, std::string_view n) { return e.name < n; });
    // The search stops at the first entry not less than `name`, which may be a different one.
    if (it == end || it->name != name) return std::nullopt;
    return it->markup;
}

std::vector<std::string_view> icon_names() {
    std::vector<std::string_view> out;
    out.reserve(detail::icon_count);
    for (std::size_t i = 0; i < detail::icon_count; ++i) out.push_back(detail::icon_table[i].name);
    return out;
}

Element icon(std::string_view name, const IconProps& props) {
    auto svg = el("svg")
                   .attr("xmlns", "http://www.w3.org/2000/svg")
                   .attr("width", std::to_string(props.width))
                   .attr("height", std::to_string(props.height))
                   .attr("viewBox", "0 0 24 24")
                   .attr("fill", props.fill)
                   .attr("stroke", "currentColor")
                   .attr("stroke-width", "2")
                   .attr("stroke-linecap", "round")
                   .attr("stroke-linejoin", "round")
                   .cls(props.class_);
    // An unknown name leaves an empty svg of the same size. The returned handle can be ignored, as
    // `child` adds to the node that `svg` shares.
    if (auto inner = icon_markup(name)) svg.child(raw_html(std::string(*inner)));
    return svg;
}

}  // namespace webui
