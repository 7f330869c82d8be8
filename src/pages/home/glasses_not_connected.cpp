// GlassesNotConnected: the pulsing glasses icon and the device rows.
#include "pages/home/glasses_not_connected.hpp"

#include <string>

#include "components/button.hpp"
#include "webui/icons.hpp"

namespace quor_veldra {

namespace {
// Shows either the waiting text or one row per detected device, chosen by whether the device list
// is empty; clicks go back to the host through the two callbacks in the props, and the host owns
// the selection.
constexpr const char* row_button_class = "bg-violet-600 hover:bg-violet-500 text-white";
}

webui::Element GlassesNotConnected(const GlassesNotConnectedProps& props) {
    using webui::el;
    auto icon_box = el("div", "animate-pulse",
                       {webui::icon("glasses", {20, 20, "currentColor", "h-20 w-20 text-violet-300"})});
    webui::Element body;
    if (props.devices.empty()) {
        // Copied because the handler runs after props, a reference, may have gone; on_connect
        // below is copied for the same reason.
        auto on_refresh = props.on_refresh;
        body = webui::fragment({
            el("p", "text-violet-200 text-lg", {webui::text("Waiting for smart glasses to connect...")}),
            button({.class_ = row_button_class,
                    .children = webui::text("Refresh"),
                    .onclick = [on_refresh](const webui::Event& e) { on_refresh(e); }}),
        });
    } else {
        std::vector<webui::Element> rows;
        auto on_connect = props.on_connect;
        for (const auto& device : props.devices) {
            // The dash keeps different id pairs apart: 12 and 34 give "12-34", while 123 and 4
            // give "123-4". Without it both would read "1234".
            const auto key = std::to_string(device.vendor_id) + "-" + std::to_string(device.product_id);
            // The button's handler carries its own copy of the device, so a later list doesn't
            // change what this click connects.
            rows.push_back(el("div", "flex items-center gap-3",
                              {
                                  el("p", "text-violet-200 text-lg", {webui::text(device.name)}),
                                  button({.class_ = row_button_class,
                                          .children = webui::text("Connect"),
                                          .onclick = [on_connect, device] { on_connect(device); }}),
                              })
                               .key(key));
        }
        body = webui::fragment({
            el("p", "text-violet-200 text-lg font-semibold mb-3",
               {webui::text("Select a device to connect:")}),
            webui::fragment(std::move(rows)),
        });
    }
    return el("div", "flex flex-col items-center justify-center p-10 space-y-4", {icon_box, body});
}

}  // namespace quor_veldra
