// Label: a `label` element with its class, `for` when given, and its content.
#include "components/label.hpp"

namespace quor_veldra {

webui::Element Label(const LabelProps& props) {
    std::string classes(label_prefix);
    if (props.class_) classes += *props.class_;
    auto element = webui::el("label").cls(classes);
    if (props.html_for) element.attr("for", *props.html_for);
    return element.child(props.children);
}

}  // namespace quor_veldra
