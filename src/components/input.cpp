// Input: an `input` element with class, value, placeholder, type and an input listener.
#include "components/input.hpp"

namespace quor_veldra {

webui::Element Input(const InputProps& props) {
    std::string classes(input_base_classes);
    classes += ' ';
    classes += props.class_;
    auto oninput = props.oninput;
    return webui::el("input")
        .cls(classes)
        .attr("value", props.value)
        .attr("placeholder", props.placeholder)
        .attr("type", props.input_type)
        .on_input([oninput](const webui::Event& event) {
            if (oninput) oninput(event);
        });
}

}  // namespace quor_veldra
