// MonitorComponent: the three cells, the update of the desktop list, the send task and removal.
#include "pages/home/monitor_component.hpp"

#include <chrono>
#include <vector>

#include "common_brel/data/fps.hpp"
#include "common_brel/data/resolution.hpp"
#include "components/button.hpp"
#include "components/card.hpp"
#include "components/label.hpp"
#include "components/select.hpp"
#include "components/switch.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/page_platform.hpp"
#include "pages/task_waits.hpp"
#include "services/app_state.hpp"
#include "services/display_service.hpp"
#include "services/tavrik_service.hpp"
#include "utils/logger.hpp"
#include "webui/hooks.hpp"
#include "webui/icons.hpp"
#include "webui/wait.hpp"

namespace quor_veldra {

namespace {
using common_brel::ServerMessage;

// Builds the card of one desktop and carries its edits to the app state and the renderer. A
// control sets its signal first and then calls `update_properties`, which reads all three signals
// back, rewrites the matching entry of `state.monitors` and spawns `send_message_task`. Sends wait
// in line on `turns.tavrik`, so one is finished before the next begins. Removing a virtual desktop
// queues a Deactivate, takes the display away at once and spawns `reload_task`, which calls
// `load_monitors` after a pause of one second.
webui::Task reload_task(AppState state, std::shared_ptr<quor::platform::DisplayInformation> screens) {
    co_await webui::sleep_for(std::chrono::seconds(1));
    state.load_monitors(false, 0, *screens);
}

// The labels come from `to_string`, as do the signals' starting texts, so the current value
// matches one of the options. `update_properties` turns the chosen label back with `from_string`.
std::vector<std::string> fps_options() {
    std::vector<std::string> out;
    for (auto f : common_brel::fps::iter()) out.emplace_back(common_brel::fps::to_string(f));
    return out;
}
std::vector<std::string> resolution_options() {
    std::vector<std::string> out;
    for (auto r : common_brel::resolution::iter()) out.emplace_back(common_brel::resolution::to_string(r));
    return out;
}
}  // namespace

webui::Task send_message_task(Shared<TavrikService> tavrik, std::shared_ptr<TaskQueueLock> turn_of_tavrik,
                              ServerMessage message) {
    // Held until the coroutine ends, so the turn covers the call and the wait for its result. With
    // two quick changes, the second reaches `send_event` only after the first has succeeded or
    // failed.
    auto turn = co_await turn_of_tavrik->acquire();
    // Declared outside the block so that the future outlives the access to the service.
    QFuture<SendResult> sending;
    {
        // This access ends with the block, before the next wait. Kept across the `co_await`, it
        // would hold the service while other tasks of the UI thread run and may want it.
        auto service = SignalImpl::write(tavrik);
        sending = service->send_event(std::move(message));
    }
    const auto result = co_await webui::await_future(std::move(sending));
    // A failed send is not repeated, and the values already stored in the app state stay as they
    // are.
    if (!result) log().error("Error sending message: {}", result.error().message);
}

webui::Element MonitorComponent(const MonitorComponentProps& props) {
    using webui::el;
    const auto& monitor = props.monitor;
    // Kept as text because the select list takes and hands back strings; the typed value is
    // recovered only when an update is made.
    auto fps = webui::use_signal(
        [&] { return std::string(common_brel::fps::to_string(monitor.properties.capture_fps)); });
    auto resolution = webui::use_signal([&] {
        return std::string(common_brel::resolution::to_string(monitor.properties.capture_resolution));
    });
    auto enabled = webui::use_signal([&] { return monitor.properties.enabled; });
    auto state = webui::use_context<AppState>();
    auto displays = use_arc_context<DisplayService>();
    auto tavrik = use_arc_context<TavrikService>();
    auto screens = webui::use_hook([] { return use_page_platform(); }).displays;
    auto turns = webui::use_hook([] { return use_service_turns(); });

    const auto id = monitor.id;
    // Captures by value, since the handlers run after this function has returned. Only the id of
    // the desktop is taken: the entry is looked up at each call, so the update starts from the
    // list as it is then and not as it was at rendering.
    auto update_properties = [fps, resolution, enabled, state, id, tavrik, turns] {
        const auto r = common_brel::resolution::from_string(resolution.peek());
        const auto f = common_brel::fps::from_string(fps.peek());
        // A text that does not parse ends the update before anything is stored or sent.
        if (!r || !f) return;
        std::optional<common_brel::RenderingWindow> updated;
        // A separate copy; the edits below reach the app state only through `set`.
        auto list = state.monitors.peek();
        for (auto& entry : list) {
            if (entry.id != id) continue;
            entry.properties.enabled = enabled.peek();
            entry.properties.capture_fps = *f;
            entry.properties.capture_resolution = *r;
            // Copied out because `list` is moved into the state before the message is built from
            // this entry.
            updated = entry;
            break;
        }
        // The desktop may have left the list while its card was still shown; then nothing is
        // stored or sent.
        if (!updated) return;
        state.monitors.set(std::move(list));
        log().info("Updated properties AppState");
        // The switch alone picks the kind of message. Choosing another resolution while it is off
        // sends a Deactivate with the new resolution, and while it is on an Activate, even if the
        // desktop was active before.
        ServerMessage message = enabled.peek() ? ServerMessage(ServerMessage::Activate{*updated})
                                               : ServerMessage(ServerMessage::Deactivate{*updated});
        webui::spawn(send_message_task(tavrik, turns.tavrik, std::move(message)));
    };

    // Stays an empty element for a desktop that is not virtual, so the header can list it in both
    // cases.
    webui::Element remove;
    if (monitor.properties.is_virtual) {
        // The whole record is copied, because the Deactivate message needs it at the time of the
        // click.
        auto removed = monitor;
        remove = button({.variant = ButtonVariant::Ghost,
                         .size = ButtonSize::Sm,
                         .class_ = "text-red-400 hover:text-red-300",
                         .children = webui::icon("minus", {20, 20, "currentColor", "h-4 w-4"}),
                         .onclick = [removed, displays, state, screens, tavrik, turns] {
                             log().info("Removing Monitor");
                             webui::spawn(
                                 send_message_task(tavrik, turns.tavrik, ServerMessage::Deactivate{removed}));
                             // Here rather than in a task: a card that goes first cannot leave
                             // the display behind. The service's lock is never held across a wait.
                             {
                                 auto service = SignalImpl::write(displays);
                                 service->remove_virtual_display(removed.id);
                             }
                             webui::spawn(reload_task(state, screens));
                         }});
    }

    auto title = card_title("text-violet-200 text-lg flex items-center gap-2",
                            webui::fragment({switch_({.checked = enabled(),
                                                      .on_toggle =
                                                          [enabled, update_properties] {
                                                              // Set before the call, as `update_properties` reads
                                                              // the signal; the other way round it would send the
                                                              // old state.
                                                              enabled.set(!enabled.peek());
                                                              update_properties();
                                                          },
                                                      .class_ = "space-y-2"}),
                                             webui::text(monitor.friendly_name)}));
    auto header = card_header("pb-2", el("div", "flex justify-between items-center", {title, remove}));

    auto content = card_content(
        "space-y-4", el("div", "grid grid-cols-2 gap-4",
                        {
                            el("div", "space-y-2",
                               {label({.class_ = "text-violet-200", .children = webui::text("Resolution")}),
                                select({.value = resolution(),
                                        .on_change =
                                            [resolution, update_properties](std::string text) {
                                                resolution.set(std::move(text));
                                                update_properties();
                                            },
                                        .options = resolution_options()})}),
                            el("div", "space-y-2",
                               {label({.class_ = "text-violet-200", .children = webui::text("Fps")}),
                                select({.value = fps(),
                                        .on_change =
                                            [fps, update_properties](std::string text) {
                                                fps.set(std::move(text));
                                                update_properties();
                                            },
                                        .options = fps_options()})}),
                        }));
    return card("border-violet-500 bg-violet-800/30", webui::fragment({header, content}));
}

}  // namespace quor_veldra
