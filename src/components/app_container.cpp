// AppContainer: header with back and user buttons, content, footer with the version.
#include "components/app_container.hpp"

#include <string>

#include "components/button.hpp"
#include "components/card.hpp"
#include "utils/check_updates.hpp"
#include "webui/icons.hpp"
#include "webui/router.hpp"
#include "webui/task.hpp"

namespace quor_veldra {

namespace {
// Shared by the back and user buttons so that they look alike; it reaches them as the caller's
// extra classes on top of the Outline variant.
constexpr const char* header_button_class = "border-violet-500 text-violet-200 hover:bg-violet-700";

webui::Element header_icon(std::string_view name) {
    // The icon is drawn in currentColor, so the text colour class decides its colour.
    return webui::icon(name, {20, 20, "currentColor", "h-8 w-8 text-violet-300"});
}

// The task finds the router itself: the runtime is current while it runs.
webui::Task push_user_route() {
    webui::use_router().push("/user");
    co_return;
}
}  // namespace

webui::Element AppContainer(const AppContainerProps& props) {
    auto router = webui::use_router();

    // Stays an empty element when there is nothing to go back to, and is placed in the brand row
    // either way.
    webui::Element back;
    if (router.can_go_back()) {
        // The router is captured by value because the click comes after this function has returned
        // and its locals are gone.
        back = button({.variant = ButtonVariant::Outline,
                       .class_ = header_button_class,
                       .children = header_icon("step-back"),
                       .onclick = [router] { router.go_back(); }});
    }
    auto brand = webui::el("div", "flex items-center gap-2",
                           {back, header_icon("glasses"), webui::text("QuorVeldra")});

    webui::Element action;
    // The caller's own action wins even when show_user_button is set; with neither, the right end
    // stays empty.
    if (props.header_action) {
        action = *props.header_action;
    } else if (props.show_user_button) {
        // The click starts a task instead of using the router above, so the route is pushed from
        // within the runtime.
        action = button({.variant = ButtonVariant::Outline,
                         .class_ = header_button_class,
                         .children = header_icon("user"),
                         .onclick = [] { webui::spawn(push_user_route()); }});
    }

    std::string version = "Quor Veldra v";
    version += app_version;

    // Brand and action are the two children of a title laid out with justify-between, which puts
    // them at opposite ends.
    auto header = card_header(std::nullopt,
                              webui::fragment({
                                  card_title("text-2xl md:text-3xl flex items-center justify-between",
                                             webui::fragment({brand, action})),
                                  card_description("text-violet-200", webui::text("Redefine Your Workspace")),
                              }));
    // The version stands first and so keeps to the left; a footer action, when given, is pushed to
    // the right.
    auto footer =
        card_footer("border-t border-violet-700/50 pt-4 flex justify-between",
                    webui::fragment({webui::el("p", "text-violet-300 text-sm", {webui::text(version)}),
                                     webui::maybe(props.footer_action)}));
    // Nested from outside in: the gradient fills the window, the inner column limits the width and
    // centres the card, and the caller's content sits between header and footer.
    return webui::el(
        "div", "min-h-screen bg-gradient-to-br from-violet-900 via-violet-800 to-purple-900 p-4 md:p-8",
        {webui::el("div", "max-w-4xl mx-auto space-y-6",
                   {card("border-violet-300 bg-white/10 backdrop-blur-md text-white shadow-xl",
                         webui::fragment({header, card_content(std::nullopt, props.children), footer}))})});
}

}  // namespace quor_veldra
