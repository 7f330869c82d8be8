// The box in which the user picks the desktop that is the glasses' display: one button per
// desktop and a refresh button; it hands the clicked desktop to its host.
#pragma once

#include <vector>

#include "common_brel/data/rendering_window.hpp"
#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct ChooseMonitorProps {
    std::vector<common_brel::RenderingWindow> monitors{};
    webui::Callback<common_brel::RenderingWindow> on_select_monitor{};
    webui::Callback<> on_refresh{};
    friend bool operator==(const ChooseMonitorProps&, const ChooseMonitorProps&) = default;
};

/// "Select: Display A (1920x1080)".
[[nodiscard]] std::string choose_label(const common_brel::RenderingWindow& monitor);

[[nodiscard]] webui::Element ChooseMonitor(const ChooseMonitorProps& props);

}  // namespace quor_veldra
