// The generated table of icons: name and inner SVG markup, sorted by name.
#pragma once

#include <cstddef>
#include <string_view>

namespace webui::detail {

struct IconEntry {
    std::string_view name;
    std::string_view markup;
};

extern const IconEntry icon_table[];
extern const std::size_t icon_count;

}  // namespace webui::detail
