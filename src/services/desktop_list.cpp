/*
 * Works on plain lists with the id as a desktop's only identity, so a changed name, position or
 * size does not make it a different desktop.
 */
#include "services/desktop_list.hpp"

#include <algorithm>

namespace quor_veldra {

std::vector<RenderingWindow> merge_desktops(std::vector<RenderingWindow> fresh,
                                            const std::vector<RenderingWindow>& old, bool mark_virtual,
                                            std::uint32_t display_id) {
    for (auto& entry : fresh) {
        auto known =
            std::find_if(old.begin(), old.end(), [&](const RenderingWindow& w) { return w.id == entry.id; });
        // Copied before the marking below, since the old properties would otherwise overwrite a
        // new virtual mark.
        if (known != old.end()) entry.properties = known->properties;
        // Only unmarked entries are assigned: with `display_id` 7, an entry 5 that is already
        // virtual would otherwise lose its mark, because 5 == 7 is false.
        if (mark_virtual && !entry.properties.is_virtual)
            entry.properties.is_virtual = entry.id == display_id;
    }
    return fresh;
}

std::vector<RenderingWindow> other_desktops(const std::optional<RenderingWindow>& selected,
                                            const std::vector<RenderingWindow>& desktops) {
    if (!selected) return desktops;
    std::vector<RenderingWindow> out;
    std::copy_if(desktops.begin(), desktops.end(), std::back_inserter(out),
                 [&](const RenderingWindow& w) { return w.id != selected->id; });
    return out;
}

bool still_listed(const RenderingWindow& selected, const std::vector<RenderingWindow>& desktops) {
    return std::any_of(desktops.begin(), desktops.end(),
                       [&](const RenderingWindow& w) { return w.id == selected.id; });
}

}  // namespace quor_veldra
