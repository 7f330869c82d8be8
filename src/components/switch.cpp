// Switch: the button with its state classes and the thumb.
#include "components/switch.hpp"

namespace quor_veldra {

webui::Element Switch(const SwitchProps& props) {
    std::string classes(switch_prefix);
    classes += props.checked ? "bg-violet-500" : "bg-gray-700";
    // The blank keeps the colour apart from the caller's class: checked with "ml-2" ends in
    // "bg-violet-500 ml-2".
    classes += ' ';
    if (props.class_) classes += *props.class_;
    std::string thumb(switch_thumb_prefix);
    // Follows the same flag as the track colour and `aria-checked`, so the three cannot disagree.
    thumb += props.checked ? "translate-x-5" : "translate-x-0";
    return webui::el("button")
        .attr("type", "button")
        .attr("role", "switch")
        .attr("aria-checked", props.checked)
        .cls(classes)
        .on_click(props.on_toggle)
        .child(webui::el("span", thumb));
}

}  // namespace quor_veldra
