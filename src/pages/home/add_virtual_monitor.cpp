// AddVirtualMonitor: the form's cells, the number rule and the add task.
#include "pages/home/add_virtual_monitor.hpp"

#include <QGuiApplication>
#include <chrono>
#include <limits>
#include <vector>

#include "common_brel/data/fps.hpp"
#include "components/button.hpp"
#include "components/card.hpp"
#include "components/input.hpp"
#include "components/label.hpp"
#include "components/select.hpp"
#include "components/switch.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/home/monitor_component.hpp"
#include "pages/page_platform.hpp"
#include "pages/task_waits.hpp"
#include "services/app_state.hpp"
#include "services/tavrik_service.hpp"
#include "utils/logger.hpp"
#include "utils/rendering_window_utils.hpp"
#include "webui/hooks.hpp"
#include "webui/toast.hpp"
#include "webui/wait.hpp"

namespace quor_veldra {

// Draws the form for a new desktop and carries a submitted one through to its activation. The
// fields live in signals, the numbers as text; a click on the add button parses them and spawns
// add_task, which waits for its turn at the display service and runs the add there. A failure
// shows a toast and leaves the form open. A success hides the form and hands the new display to
// show_added, which runs on without it: it waits for the toolkit to list the monitor, reloads the
// desktops and sends Activate if the new one is enabled.
std::optional<std::uint32_t> parse_u32(std::string_view text) noexcept {
    // One leading plus is allowed, so "+60" reads as 60; a lone "+" is empty after this and
    // refused, and "++6" fails at its second plus.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps value within 32 bits before the next multiplication by
        // ten, so the 64-bit sum cannot wrap however long the text is: "4294967295" is accepted,
        // "4294967296" is refused at its last digit.
        if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

namespace {
using common_brel::ServerMessage;

bool toolkit_lists(quor::platform::DisplayInformation& screens, std::uint32_t id) {
    for (const auto& w : load_screen_desktops(screens)) {
        if (w.id == id) return true;
    }
    return false;
}

// After a successful add, with the form already hidden: the desktop is marked virtual and activated.
// The toolkit's screens, which the list of desktops comes from, hear of a new monitor a moment after
// the X server lists it, so they get up to a second before the list is reloaded.
webui::Task show_added(AddedDisplay added, AppState state, Shared<TavrikService> tavrik,
                       std::shared_ptr<quor::platform::DisplayInformation> screens,
                       std::shared_ptr<TaskQueueLock> turn_of_tavrik) {
    // The check comes before the first wait, so a monitor that is already listed costs no delay.
    // After 20 waits of 50 ms the task goes on regardless, and the search below may then find
    // nothing.
    for (int tries = 0; !toolkit_lists(*screens, added.id()) && tries < 20; ++tries) {
        co_await webui::sleep_for(std::chrono::milliseconds(50));
    }
    state.load_monitors(true, added.id(), *screens);
    // Comes before the early returns below, so the display is kept even when the reloaded list
    // lacks it or has it disabled.
    added.keep();
    std::optional<common_brel::RenderingWindow> window;
    // The match is copied out of the list, because the task suspends again below and the list may
    // be replaced meanwhile.
    for (const auto& w : state.monitors.peek()) {
        if (w.id == added.id()) {
            window = w;
            break;
        }
    }
    if (!window) co_return;
    log().info("VirtualMonitorAdded: {}", common_brel::to_debug_string(*window));
    if (!window->properties.enabled) co_return;
    auto turn = co_await turn_of_tavrik->acquire();
    // Declared outside the block so that the write guard is gone before the await: the guard holds
    // a mutex, and keeping it across a suspension would block the service's other users. The turn,
    // held to the end of the task, is what keeps sends in order.
    QFuture<SendResult> sending;
    {
        auto service = SignalImpl::write(tavrik);
        sending = service->send_event(ServerMessage::Activate{std::move(*window)});
    }
    // A failure is left to the user, who can switch the desktop off and on again.
    static_cast<void>(co_await webui::await_future(std::move(sending)));
}

// Takes its arguments by value: the coroutine outlives the click handler that spawns it, and
// references to the handler's locals would dangle after the first wait.
webui::Task add_task(panelforge::VirtualDisplayConfig config, Shared<DisplayService> displays, AppState state,
                     Shared<TavrikService> tavrik, webui::Signal<webui::ToastManager> toasts,
                     std::shared_ptr<quor::platform::DisplayInformation> screens, ServiceTurns turns) {
    std::optional<AddedDisplay> added;
    // Logged as it stands when the channel ends without an answer; a refused add replaces it with
    // its own error.
    std::string error = "Failed to add virtual display";
    {
        // Adds and removals take the service one after the other; ours spans the add's waits.
        auto turn = co_await turns.display->acquire();
        auto [answer_to, answer_from] = webui::channel<AddDisplayResult>();
        webui::spawn(DisplayService::add_virtual_display(displays, config, screens, std::move(answer_to)));
        // Two layers are tested: the outer optional is empty when no answer came, and the inner
        // result holds either the display or an error.
        if (auto answer = co_await answer_from.recv(); answer && *answer) {
            added.emplace(std::move(**answer));
        } else if (answer) {
            error = answer->error();
        }
    }
    // The display turn has already ended with its block, so another add or removal can proceed
    // while the outcome is handled. The user sees a general text, the log gets the specific error.
    if (!added) {
        show_toast(toasts, webui::ToastInfo::error("Failed to add desktop, please try again"));
        log().info("Error adding virtual display: {}", error);
        co_return;
    }
    // Hiding the form ends this task at its next wait; the rest goes on without the form.
    state.set_show_add_desktop(false);
    webui::spawn_forever(show_added(std::move(*added), state, tavrik, screens, turns.tavrik));
}

constexpr const char* label_class = "text-violet-200";

webui::Element caption(const char* text) {
    return label({.class_ = label_class, .children = webui::text(text)});
}

// Reads the cell while rendering and writes each input event back unchanged, so a half-typed
// number stays as typed and is judged only when the form is submitted.
webui::Element text_field(const webui::Signal<std::string>& cell, std::string_view type,
                          const char* placeholder) {
    return input({.value = cell(),
                  .placeholder = placeholder,
                  .input_type = type,
                  .oninput = [cell](const webui::Event& e) { cell.set(e.value); }});
}
}  // namespace

webui::Element AddVirtualMonitor() {
    using webui::el;
    auto platform = webui::use_hook([] { return use_page_platform(); });
    auto state = webui::use_context<AppState>();
    auto toasts = webui::use_context<webui::Signal<webui::ToastManager>>();
    auto displays = use_arc_context<DisplayService>();
    auto tavrik = use_arc_context<TavrikService>();
    auto turns = webui::use_hook([] { return use_service_turns(); });
    // The default name counts the toolkit's screens when the form first shows, the monitors the
    // list of desktops is loaded from.
    auto name = webui::use_signal([] {
        // One existing screen gives "QuorDesktop 2"; without a running Qt application the count is
        // 0 and the name ends in 1.
        const auto count = qGuiApp ? QGuiApplication::screens().size() : 0;
        return "QuorDesktop " + std::to_string(count + 1);
    });
    auto width = webui::use_signal(std::string("1920"));
    auto height = webui::use_signal(std::string("1080"));
    auto ppi = webui::use_signal(std::string("110"));
    auto hi_dpi = webui::use_signal(false);
    auto refresh_rate = webui::use_signal(std::string("60"));

    // A chosen option's text goes through parse_u32 unchanged, so these texts must be plain
    // digits: "60" is accepted, "60 Hz" would be refused.
    std::vector<std::string> rates;
    for (auto f : common_brel::fps::iter()) rates.emplace_back(common_brel::fps::to_string(f));

    // Taken out by itself so that the by-value capture below holds this member and not the whole
    // platform object.
    auto screens = platform.displays;
    auto add = [=] {
        const auto w = parse_u32(width.peek());
        const auto h = parse_u32(height.peek());
        const auto p = parse_u32(ppi.peek());
        const auto r = parse_u32(refresh_rate.peek());
        // Tests whether each text parsed, not the number itself: an empty field or "19.5" stops
        // here with the form still open, while "0" is passed on to the add.
        if (!w || !h || !p || !r) {
            log().error("Invalid input for virtual monitor");
            return;
        }
        // Filled by position, so the order must follow the struct's fields; several are plain
        // integers, and swapping two of them would still compile.
        panelforge::VirtualDisplayConfig config{*w, *h, *p, hi_dpi.peek(), *r, name.peek()};
        log().info("Adding virtual monitor: {}", panelforge::to_debug_string(config));
        webui::spawn(add_task(config, displays, state, tavrik, toasts, screens, turns));
    };

    // The controls draw what the cells hold and write changes back to them; the switch in
    // particular only reports a click, so its handler has to flip hi_dpi itself.
    auto content = card_content(
        "space-y-4",
        webui::fragment({
            el("div", "space-y-2",
               {caption("Desktop Name"), text_field(name, "text", "e.g., Coding Desktop")}),
            el("div", "grid grid-cols-2 gap-4",
               {
                   el("div", "space-y-2", {caption("Width (px)"), text_field(width, "number", "e.g., 1920")}),
                   el("div", "space-y-2",
                      {caption("Height (px)"), text_field(height, "number", "e.g., 1080")}),
                   el("div", "space-y-2",
                      {caption("Refresh Rate (Hz)"),
                       select({.value = refresh_rate(),
                               .on_change = [refresh_rate](std::string t) { refresh_rate.set(std::move(t)); },
                               .options = rates})}),
               }),
            el("div", "grid grid-cols-2 gap-4 items-center",
               {
                   el("div", "space-y-2",
                      {caption("PPI (Pixels Per Inch)"), text_field(ppi, "number", "e.g., 110")}),
                   el("div", "flex items-center space-x-2 pt-6",
                      {switch_({.checked = hi_dpi(), .on_toggle = [hi_dpi] { hi_dpi.set(!hi_dpi.peek()); }}),
                       caption("HiDPI Mode")}),
               }),
            el("div", "flex justify-end gap-2 pt-4",
               {
                   button({.class_ = "bg-gray-600 hover:bg-gray-500",
                           .children = webui::text("Cancel"),
                           .onclick = [state] { state.set_show_add_desktop(false); }}),
                   button({.class_ = "bg-violet-600 hover:bg-violet-500",
                           .children = webui::text("Add Desktop"),
                           .onclick = add}),
               }),
        }));
    return card("border-violet-500 bg-violet-800/30",
                webui::fragment({card_header("pb-2", card_title("text-violet-200 text-lg",
                                                                webui::text("Add New Desktop"))),
                                 content}));
}

}  // namespace quor_veldra
