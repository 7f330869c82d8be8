// Collapsible panel: one open cell, toggled by the heading row.
#include "components/collapsible.hpp"

#include "webui/hooks.hpp"
#include "webui/icons.hpp"

namespace quor_veldra {

// The heading row holds a copy of the `open` handle, and its click stores the opposite of the
// value current at that moment, not of `is_open`, so a handler kept from an older render still
// toggles correctly.
webui::Element Collapsible(const CollapsibleProps& props) {
    auto open = webui::use_signal([&] { return props.default_open; });
    // Read once so that the chevron and the body's classes agree within one render: true gives
    // chevron-up with opacity-100, false gives chevron-down with max-h-0 and overflow-hidden. The
    // children are passed on in both cases.
    const bool is_open = open();
    const webui::IconProps icon{20, 20, "currentColor", "h-5 w-5 text-violet-300"};
    return webui::
        el("div",
           "p-5 w-full flex flex-col justify-center border border-dashed border-violet-500 rounded-lg gap-2")
            .children({
                webui::el(
                    "div",
                    "cursor-pointer select-none text-violet-200 text-lg flex items-center justify-between")
                    .on_click([open] { open.set(!open.peek()); })
                    .children({
                        webui::el("span").child(props.title),
                        webui::el("span", "text-sm text-violet-400")
                            .child(webui::icon(is_open ? "chevron-up" : "chevron-down", icon)),
                    }),
                webui::el("div", is_open ? "transition-all duration-200 opacity-100 max-h-[1000px]"
                                         : "transition-all duration-200 opacity-0 max-h-0 overflow-hidden")
                    .children({webui::el("hr", "border-violet-500 py-2"), props.children}),
            });
}

}  // namespace quor_veldra
