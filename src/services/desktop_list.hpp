// The rules of the list of desktops: what the user set is carried over by id when the list is
// reloaded, new virtual desktops are marked, and the desktops other than the chosen one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common_brel/data/rendering_window.hpp"

namespace quor_veldra {

using common_brel::RenderingWindow;

/// The fresh list with the properties of the first old entry of the same id; with `mark_virtual`,
/// the entry whose id is `display_id` is marked virtual (marks already there stay).
[[nodiscard]] std::vector<RenderingWindow> merge_desktops(std::vector<RenderingWindow> fresh,
                                                          const std::vector<RenderingWindow>& old,
                                                          bool mark_virtual, std::uint32_t display_id);

/// Every desktop but the chosen one (by id); all of them when none is chosen.
[[nodiscard]] std::vector<RenderingWindow> other_desktops(const std::optional<RenderingWindow>& selected,
                                                          const std::vector<RenderingWindow>& desktops);

/// Whether the chosen desktop is still in the list (by id).
[[nodiscard]] bool still_listed(const RenderingWindow& selected,
                                const std::vector<RenderingWindow>& desktops);

}  // namespace quor_veldra
