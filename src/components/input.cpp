// Input: an `input` element with class, value, placeholder, type and an input listener.
#include "components/input.hpp"

#include <memory>

#include "webui/hooks.hpp"

namespace quor_veldra {

webui::Element Input(const InputProps& props) {
    std::string classes(input_base_classes);
    classes += ' ';
    classes += props.class_;
    // One listener for the field's life, passing events to the newest `oninput`: the page goes on
    // sending events against the document it shows while a newer one is on its way, and a listener
    // made anew by each render would be gone by the time they arrive.
    auto& current = webui::use_hook([] { return std::make_shared<webui::EventHandler>(); });
    *current = props.oninput;
    const auto& listener = webui::use_hook([target = current] {
        return webui::EventHandler([target](const webui::Event& event) {
            if (*target) (*target)(event);
        });
    });
    return webui::el("input")
        .cls(classes)
        .attr("value", props.value)
        .attr("placeholder", props.placeholder)
        .attr("type", props.input_type)
        .on_input(listener);
}

}  // namespace quor_veldra
