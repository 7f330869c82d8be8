// Button: composing the class attribute and choosing the element.
#include "components/button.hpp"

namespace quor_veldra {

// The switch has no default case, so a compiler that checks enum switches can point out a newly
// added variant that has no classes yet.
std::string_view variant_classes(ButtonVariant variant) noexcept {
    switch (variant) {
        case ButtonVariant::Default:
            return "bg-primary text-primary-foreground hover:bg-primary/90";
        case ButtonVariant::Destructive:
            return "bg-destructive text-destructive-foreground hover:bg-destructive/90";
        case ButtonVariant::Outline:
            return "border border-input bg-background hover:bg-accent hover:text-accent-foreground";
        case ButtonVariant::Secondary:
            return "bg-secondary text-secondary-foreground hover:bg-secondary/80";
        case ButtonVariant::Ghost:
            return "hover:bg-accent hover:text-accent-foreground";
        case ButtonVariant::Link:
            return "text-primary underline-offset-4 hover:underline";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast; the button then
    // keeps its base and size classes.
    return "";
}

std::string_view size_classes(ButtonSize size) noexcept {
    switch (size) {
        case ButtonSize::Default:
            return "h-10 px-4 py-2";
        case ButtonSize::Sm:
            return "h-9 rounded-md px-3";
        case ButtonSize::Lg:
            return "h-11 rounded-md px-8";
        case ButtonSize::Icon:
            return "h-10 w-10";
    }
    return "";
}

// The caller's classes come last, but their place in the attribute gives them no priority: when
// two classes set the same property, the style sheet's rules decide. An extra height class
// therefore need not beat the h-10 of the default size.
std::string button_classes(ButtonVariant variant, ButtonSize size, const std::optional<std::string>& extra) {
    std::string classes(button_base_classes);
    classes += ' ';
    classes += variant_classes(variant);
    classes += ' ';
    classes += size_classes(size);
    classes += ' ';
    if (extra) classes += *extra;
    return classes;
}

webui::Element Button(const ButtonProps& props) {
    const auto classes = button_classes(props.variant, props.size, props.class_);
    // HTML defines no disabled attribute for a span, so props.disabled is not read on this path
    // and the click handler is attached regardless.
    if (props.as_child) return webui::el("span").cls(classes).on_click(props.onclick).child(props.children);
    return webui::el("button")
        .cls(classes)
        .on_click(props.onclick)
        .attr("disabled", props.disabled.value_or(false))
        .child(props.children);
}

}  // namespace quor_veldra
