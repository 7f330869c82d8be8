// Card parts: one `div` each, prefix then the caller's classes.
#include "components/card.hpp"

namespace quor_veldra {

namespace {
// Nothing is inserted between prefix and caller's classes, so the separating blank has to come
// from the prefix: "a " and "b" give "a b", while "a" and "b" would merge into "ab". Without
// caller's classes the prefix stands alone.
webui::Element part(std::string_view prefix, const CardProps& props) {
    std::string classes(prefix);
    if (props.class_) classes += *props.class_;
    return webui::el("div").cls(classes).child(props.children);
}
}  // namespace

// The six parts differ only in their prefix. Each is a function of its own because
// webui::component is handed the function together with its props.
webui::Element Card(const CardProps& props) {
    return part(card_prefix, props);
}
webui::Element CardHeader(const CardProps& props) {
    return part(card_header_prefix, props);
}
webui::Element CardTitle(const CardProps& props) {
    return part(card_title_prefix, props);
}
webui::Element CardDescription(const CardProps& props) {
    return part(card_description_prefix, props);
}
webui::Element CardContent(const CardProps& props) {
    return part(card_content_prefix, props);
}
webui::Element CardFooter(const CardProps& props) {
    return part(card_footer_prefix, props);
}

// The lower-case helpers do not call the component themselves; they pack both arguments into props
// and leave the drawing to webui::component. A caller without extra classes passes nullopt, as
// AppContainer does for the header.
webui::Element card(std::optional<std::string> class_, webui::Element children) {
    return webui::component(Card, CardProps{std::move(class_), std::move(children)});
}
webui::Element card_header(std::optional<std::string> class_, webui::Element children) {
    return webui::component(CardHeader, CardProps{std::move(class_), std::move(children)});
}
webui::Element card_title(std::optional<std::string> class_, webui::Element children) {
    return webui::component(CardTitle, CardProps{std::move(class_), std::move(children)});
}
webui::Element card_description(std::optional<std::string> class_, webui::Element children) {
    return webui::component(CardDescription, CardProps{std::move(class_), std::move(children)});
}
webui::Element card_content(std::optional<std::string> class_, webui::Element children) {
    return webui::component(CardContent, CardProps{std::move(class_), std::move(children)});
}
// AppContainer uses the extra classes here to add a top border and spread the footer's children to
// both ends.
webui::Element card_footer(std::optional<std::string> class_, webui::Element children) {
    return webui::component(CardFooter, CardProps{std::move(class_), std::move(children)});
}

}  // namespace quor_veldra
