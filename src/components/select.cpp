// Select: the open cell, the trigger and the keyed option list.
#include "components/select.hpp"

#include "webui/hooks.hpp"

namespace quor_veldra {

// Draws a drop-down whose open state lives in the component's own signal, while the chosen value
// stays with the caller. A click on the trigger flips the signal; while it is true, a render
// builds one SelectItem per option inside a SelectContent. A click on an item runs the handler
// handed down to it, which closes the list and then passes the option's text to on_change. The
// trigger shows the new text only once the caller gives it back as value.
webui::Element Select(const SelectProps& props) {
    auto open = webui::use_signal(false);
    auto on_change = props.on_change;

    std::string trigger_classes = "cursor-pointer px-3 py-2 rounded border text-left ";
    trigger_classes += props.trigger_class ? *props.trigger_class : std::string(select_default_trigger_class);
    auto trigger =
        webui::el("div").cls(trigger_classes).on_click([open] { open.set(!open.peek()); }).child(props.value);

    // Stays an empty element while the list is closed, so the option items are built only for an
    // open list.
    webui::Element list;
    if (open()) {
        TextHandler choose = [open, on_change](std::string text) {
            open.set(false);
            on_change(std::move(text));
        };
        std::vector<webui::Element> items;
        items.reserve(props.options.size());
        for (const auto& option : props.options) {
            // The option's text is also its key, so the texts in one list need to differ: two
            // equal ones would give sibling items the same key.
            items.push_back(
                webui::component(SelectItem, SelectItemProps{option, choose, webui::Element(option)})
                    .key(option));
        }
        std::string wrapper_classes = "absolute mt-1 w-full z-10 rounded shadow-lg ";
        wrapper_classes +=
            props.content_class ? *props.content_class : std::string(select_default_content_class);
        // Marked for the page, which opens it upward when opening downward would make the page longer.
        list = webui::el("div")
                   .cls(wrapper_classes)
                   .attr("data-qv-popup", "")
                   .child(webui::component(SelectContent,
                                           SelectContentProps{std::string(select_default_content_class),
                                                              webui::fragment(std::move(items))}));
    }
    return webui::el("div")
        .cls(props.class_ ? *props.class_ : std::string(select_default_class))
        .children({trigger, list});
}

webui::Element SelectContent(const SelectContentProps& props) {
    std::string classes = "absolute z-10 mt-1 w-full rounded shadow-lg ";
    if (props.class_) classes += *props.class_;
    return webui::el("div").cls(classes).child(props.children);
}

webui::Element SelectItem(const SelectItemProps& props) {
    auto on_select = props.on_select;
    auto value = props.value;
    return webui::el("div", "cursor-pointer px-3 py-2 hover:bg-violet-700/30")
        .on_click([on_select, value] { on_select(value); })
        .child(props.children);
}

}  // namespace quor_veldra
