// UserInfo: the permission steps, the instructions, contact and the footer's update check.
#include "pages/user_info.hpp"

#include <QScopeGuard>
#include <memory>

#include "components/app_container.hpp"
#include "components/button.hpp"
#include "pages/instructions.hpp"
#include "pages/page_platform.hpp"
#include "webui/hooks.hpp"
#include "webui/icons.hpp"
#include "webui/task.hpp"
#include "webui/toast.hpp"
#include "webui/wait.hpp"

namespace quor_veldra {

namespace {
using webui::el;
using webui::text;

// Leads the user through the permissions to the home page, one step at a time. Each rendering
// picks the step from two signals: screen recording first, then accessibility, then the
// instructions with "Continue". A grant button asks the platform and stores the answer in its
// signal, which brings up the next step or leaves the same one with an error toast. Apart from
// these steps, the footer starts an update check as a task and shows a spinner while
// `checking_update` is true.
constexpr const char* step_button_class = "w-full bg-violet-600 hover:bg-violet-500 text-white";
constexpr const char* footer_button_class = "border-violet-500 text-violet-200 hover:bg-violet-700";

// Tasks find the router themselves: the runtime is current while they run.
webui::Task go_home() {
    webui::use_router().replace("/home");
    co_return;
}

webui::Task check_update(PageUpdateCheck check, webui::Signal<bool> checking,
                         webui::Signal<webui::ToastManager> toasts) {
    // The check ends with this task, which ends with the page.
    auto stop = std::make_shared<UpdateCheckStop>();
    auto stop_with_task = qScopeGuard([stop] { stop->stop(); });
    checking.set(true);
    const auto outcome = co_await webui::await_task(check(webui::use_router(), stop));
    checking.set(false);
    if (outcome == UpdateOutcome::NoneNewer) {
        show_toast(toasts,
                   webui::ToastInfo::success("No Update Available", "You are already using latest version"));
    } else if (outcome == UpdateOutcome::NotSetUp) {
        // Nothing was asked: saying that no update exists would be a guess.
        show_toast(toasts, webui::ToastInfo::error("Update check is not set up"));
    } else if (outcome == UpdateOutcome::Failed) {
        // The reason is in the log; "No Update Available" would report a failure as an answer.
        show_toast(toasts, webui::ToastInfo::error("Update check failed"));
    }
}

webui::Element step_button(const char* label, webui::EventHandler onclick) {
    return button({.class_ = step_button_class, .children = text(label), .onclick = std::move(onclick)});
}
}  // namespace

webui::Element UserInfo() {
    auto toasts = webui::use_context<webui::Signal<webui::ToastManager>>();
    auto platform = webui::use_hook([] { return use_page_platform(); });
    // Starts from what the platform reports, so a permission granted earlier skips its step. With
    // recording granted and accessibility not, the page opens on the accessibility step.
    auto recording_granted =
        webui::use_signal([&] { return platform.permissions->screen_recording_granted(); });
    auto accessibility_granted =
        webui::use_signal([&] { return platform.permissions->accessibility_granted(); });
    auto checking_update = webui::use_signal(false);

    // A variable of its own, so that the `[=]` handlers below copy this pointer and not the whole
    // platform.
    auto permissions = platform.permissions;
    webui::Element step;
    // The order of the branches is the order of the steps: accessibility is asked for only once
    // recording is granted, and the last branch needs both.
    if (!recording_granted()) {
        step = el("div").children({
            step_button("Grant ScreenRecording Permission",
                        [=] {
                            const bool granted = permissions->request_screen_recording();
                            if (!granted)
                                show_toast(toasts, webui::ToastInfo::error("Failed to verify permission"));
                            // The answer is stored, not the fact of the click; after a refusal the
                            // signal stays false and the same button can be tried again.
                            recording_granted.set(granted);
                        }),
            el("div", "text-center",
               {text("screen recording permission is required to capture display and present in virtual "
                     "world")}),
        });
    } else if (!accessibility_granted()) {
        step = el("div").children({
            step_button("Grant Accessibility Permission",
                        [=] {
                            const bool granted = permissions->request_accessibility(true);
                            if (!granted)
                                show_toast(toasts, webui::ToastInfo::error("Failed to verify permission"));
                            accessibility_granted.set(granted);
                        }),
            el("div", "text-center",
               {text("Accessibility permission required to move your mouse from virtual world to the "
                     "desktop")}),
        });
    } else {
        // "Continue" exists only in this branch, so this page leads home only when both signals
        // are true. The setup panel is opened through its prop, as it is closed by default.
        step = webui::fragment({
            webui::component(ConnectionInstructions, ConnectionInstructionsProps{true}),
            webui::component(ControlInstructions),
            step_button("Continue", [] { webui::spawn(go_home()); }),
        });
    }

    auto opener = platform.opener;
    auto website = platform.website;
    auto contact = button({.variant = ButtonVariant::Outline,
                           .size = ButtonSize::Sm,
                           .class_ = footer_button_class,
                           .children = text("Contact Us"),
                           .onclick = [opener, website] {
                               // Without an address, or when it cannot be opened, nothing happens.
                               if (!website.empty() && opener)
                                   static_cast<void>(opener->open_web_address(website));
                           }});

    auto content = el("div", "flex flex-col items-center justify-center p-10 space-y-4",
                      {
                          el("div", "animate-pulse",
                             {webui::icon("key", {20, 20, "currentColor", "h-20 w-20 text-violet-300"})}),
                          step,
                          contact,
                      });

    webui::Element footer_inner;
    // The spinner takes the place of the button, so the footer offers no second check while one is
    // running.
    if (checking_update()) {
        footer_inner = el("div", "spinner");
    } else {
        footer_inner =
            button({.variant = ButtonVariant::Outline,
                    .size = ButtonSize::Sm,
                    .class_ = footer_button_class,
                    .children = text("Check Update"),
                    .onclick = [=] {
                        // A provided platform may leave this function empty; the click then does
                        // nothing, whereas calling it would throw `std::bad_function_call`.
                        if (platform.check_update) {
                            webui::spawn(check_update(platform.check_update, checking_update, toasts));
                        }
                    }});
    }

    return app_container({.children = content,
                          .header_action = webui::Element(),
                          .footer_action = el("div").child(footer_inner),
                          .show_user_button = false});
}

}  // namespace quor_veldra
