// ChooseMonitor: heading row with refresh, divider, keyed desktop buttons.
#include "pages/home/choose_monitor.hpp"

#include <string>

#include "components/button.hpp"
#include "webui/icons.hpp"

namespace quor_veldra {

// Builds the chooser from its props alone and keeps no state: a click passes the desktop to
// on_select_monitor, a refresh calls on_refresh, and the host answers by rendering again with new
// props.
std::string choose_label(const common_brel::RenderingWindow& monitor) {
    return "Select: " + monitor.friendly_name + " (" + std::to_string(monitor.width) + "x" +
           std::to_string(monitor.height) + ")";
}

webui::Element ChooseMonitor(const ChooseMonitorProps& props) {
    using webui::el;
    // The callbacks are copied out of props because the handlers run after this call, when the
    // reference may no longer hold.
    auto on_refresh = props.on_refresh;
    auto refresh =
        button({.children = webui::icon("refresh-ccw", {20, 20, "currentColor", "h-8 w-8 text-violet-300"}),
                .onclick = [on_refresh] { on_refresh(); }});
    auto heading = el(
        "div", "flex flex-row items-center gap-1",
        {
            refresh,
            el("div", "text-violet-300 text-lg",
               {
                   el("p", "text-violet-200 text-lg",
                      {webui::text("Choose Desktop to use for Smart Glasses")}),
                   el("p", "text-violet-200 text-sm",
                      {webui::text("Make sure glasses are in extended mode, choose that extended Desktop")}),
               }),
        });
    std::vector<webui::Element> entries;
    auto on_select = props.on_select_monitor;
    // With no desktops the loop adds nothing, and the heading with its refresh button is still
    // shown.
    for (const auto& monitor : props.monitors) {
        // Each handler owns a copy of its desktop. The id serves as key, so a button stays tied to
        // its desktop when a refresh reorders the list.
        entries.push_back(button({.class_ = "mx-2 bg-violet-600 hover:bg-violet-500 text-white",
                                  .children = webui::text(choose_label(monitor)),
                                  .onclick = [on_select, monitor] { on_select(monitor); }})
                              .key(std::to_string(monitor.id)));
    }
    return el("div",
              "py-2 flex flex-col justify-center border border-dashed border-violet-500 rounded-lg gap-2",
              {heading, el("div", "h-px bg-violet-500 my-4"), webui::fragment(std::move(entries))});
}

}  // namespace quor_veldra
