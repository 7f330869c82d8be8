// GlassesConnected: start, restart on another desktop, launch errors, the four main-part states.
#include "pages/home/glasses_connected.hpp"

#include <chrono>
#include <memory>
#include <string>

#include "common_brel/data/cli_args.hpp"
#include "components/button.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/home/add_virtual_monitor.hpp"
#include "pages/home/choose_monitor.hpp"
#include "pages/home/monitor_component.hpp"
#include "pages/page_platform.hpp"
#include "services/app_state.hpp"
#include "services/tavrik_service.hpp"
#include "utils/logger.hpp"
#include "webui/channel.hpp"
#include "webui/hooks.hpp"
#include "webui/icons.hpp"
#include "webui/task.hpp"
#include "webui/toast.hpp"

namespace quor_veldra {

namespace {
using webui::el;
using webui::text;

/// What the view's procedures work with; copied into handlers and tasks.
struct View {
    AppState state;
    Shared<TavrikService> tavrik;
    webui::Signal<webui::ToastManager> toasts;
    // Taken from the props of the render that built this View; handlers and tasks keep that copy.
    ArDevice device;
    // Handed to the launcher with each start; the receiving end belongs to launch_error_task.
    webui::Sender<std::optional<std::string>> errors;

    // Starts the renderer on the desktop that is selected at the time of the call. It doesn't stop
    // a running one; change_desktop sees to that first.
    void start() const {
        // The link has three states: nullopt while connecting, true when connected, false when
        // disconnected. Clearing it makes the page show "Connecting..." until a message or a
        // launch error sets it.
        state.tavrik_link.set(std::nullopt);
        // With nothing selected there is no desktop to pass on, so the call ends with a toast.
        // This also happens when the view mounts before a desktop has been chosen.
        const auto selected = state.selected_monitor.peek();
        if (!selected) {
            show_toast(toasts, webui::ToastInfo::error("Please select a desktop"));
            return;
        }
        common_brel::CliArgs args;
        args.monitor = *selected;
        // The vendor id goes over as decimal text; the virtual device from home.cpp, whose id is
        // 0, is passed as "0".
        args.ar_device = std::to_string(device.vendor_id);
        args.initial_rendering_monitors = state.other_monitors.peek();
        auto service = SignalImpl::write(tavrik);
        service->start_tavrik(args, errors);
    }

    /// Fires the stop when a renderer runs; true when it did.
    bool stop_if_running() const {
        // The answer is copied out so that this guard is gone before the next one is taken for the
        // stop.
        bool running = false;
        {
            auto service = SignalImpl::write(tavrik);
            running = service->sidecar.running();
        }
        if (!running) return false;
        log().info("Stopping Tavrik");
        auto service = SignalImpl::write(tavrik);
        // The call doesn't mean that the renderer has ended: restart_task still polls running()
        // after it.
        service->sidecar.stop();
        return true;
    }
};

// 5 s in steps of 100 ms give at most 50 looks, with waited going from 0 to 4900 ms.
constexpr auto restart_poll = std::chrono::milliseconds(100);
constexpr auto restart_limit = std::chrono::seconds(5);

// The old renderer must have ended before the launcher takes a new start; wait for that, at most
// five seconds, then try anyway (a refused start leaves "Connecting..." until the old link ends).
// It has only just been told to stop, so the first look comes after one poll.
webui::Task restart_task(View view) {
    // Cleared before the wait so that the page leaves the old link state at once. start() clears
    // it again, because a Disconnected message from the old renderer may have set it to false
    // meanwhile.
    view.state.tavrik_link.set(std::nullopt);
    for (auto waited = std::chrono::milliseconds(0); waited < restart_limit; waited += restart_poll) {
        // The sleep comes before the guard is taken, and the guard ends with each pass, so the
        // service is free while the task waits.
        co_await webui::sleep_for(restart_poll);
        auto service = SignalImpl::write(view.tavrik);
        if (!service->sidecar.running()) break;
    }
    // start() reads the selected desktop afresh, so nothing about the desktop has to be handed to
    // this task.
    view.start();
}

webui::Task launch_error_task(std::shared_ptr<webui::Receiver<std::optional<std::string>>> errors,
                              AppState state, webui::Signal<webui::ToastManager> toasts) {
    // Two optionals are nested here: the outer one is empty when the channel has ended, the inner
    // one when a message carries no text.
    while (auto message = co_await errors->recv()) {
        // A message without text still marks the link as down, which brings up the Connect button;
        // the toast is left out.
        state.tavrik_link.set(false);
        if (*message) show_toast(toasts, webui::ToastInfo::error(**message));
    }
}

constexpr const char* violet_button = "bg-violet-600 hover:bg-violet-500";
constexpr const char* dashed_box = "text-center p-8 border border-dashed border-violet-500 rounded-lg";

webui::Element line_icon(std::string_view name, const char* classes) {
    return webui::icon(name, {20, 20, "currentColor", classes});
}
}  // namespace

webui::Element GlassesConnected(const GlassesConnectedProps& props) {
    auto state = webui::use_context<AppState>();
    auto tavrik = use_arc_context<TavrikService>();
    auto toasts = webui::use_context<webui::Signal<webui::ToastManager>>();
    auto platform = webui::use_hook([] { return use_page_platform(); });
    auto& errors = webui::use_channel<std::optional<std::string>>();
    // Built anew on each render, but its state, service and sender are handles to the same shared
    // objects, so a copy held by an older handler still acts on the current state.
    const View view{state, tavrik, toasts, props.device, errors.sender};
    // The one restart that may wait for the old renderer; a newer desktop change replaces it.
    auto restart = webui::use_hook([] { return std::make_shared<webui::TaskHandle>(); });
    // The error task is spawned before the first start, so that a reader is already set up for
    // what the launcher reports.
    webui::use_once([&] {
        webui::spawn(launch_error_task(errors.receiver, state, toasts));
        view.start();
    });
    // Leaving the view stops the renderer, whether the device was disconnected by the user or
    // dropped out of the device list.
    webui::use_drop([tavrik] {
        log().info("Drop Called");
        auto service = SignalImpl::write(tavrik);
        service->sidecar.stop();
    });

    // The order matters. A waiting restart is cancelled first, or it could start a renderer
    // besides the one started here. The selection is set next, because start() reads it. Then a
    // renderer that was running leads to restart_task, while an idle one allows an immediate
    // start. An empty desktop, sent by the pen button, stops the renderer and leads back to the
    // chooser.
    auto change_desktop = [view, restart](std::optional<common_brel::RenderingWindow> desktop) {
        restart->cancel();
        view.state.selected_monitor.set(desktop);
        const bool stopped = view.stop_if_running();
        if (!desktop) return;
        if (stopped) {
            *restart = webui::spawn(restart_task(view));
        } else {
            view.start();
        }
    };
    auto reload = [state, platform] { state.load_monitors(false, 0, *platform.displays); };

    const auto selected = state.selected_monitor();
    const auto link = state.tavrik_link();

    // Status card.
    webui::Element chosen_row;
    // Without a selection chosen_row stays a default element, and the card shows the device name
    // alone.
    if (selected) {
        chosen_row = el("div", "flex items-center gap-3",
                        {
                            el("p", "text-green-200", {text("Extended Desktop: " + selected->friendly_name)}),
                            button({.children = line_icon("pen", "h-8 w-8 text-green-200"),
                                    .onclick = [change_desktop] { change_desktop(std::nullopt); }}),
                        });
    }
    auto status =
        el("div", "flex items-center gap-3 p-3 bg-green-500/20 rounded-lg border border-green-400",
           {
               el("div", "h-3 w-3 rounded-full bg-green-400 animate-pulse"),
               el("div", "flex flex-col",
                  {el("p", "text-green-200", {text(props.device.name + " Connected")}), chosen_row}),
           });

    webui::Element main_part;
    // The selection is tested before the link, so a cleared or stale link state doesn't matter
    // while the user is still choosing. The empty link must be ruled out next, since the branches
    // after it dereference the optional.
    if (!selected) {
        main_part = webui::component(
            ChooseMonitor,
            ChooseMonitorProps{
                state.monitors(),
                [change_desktop](common_brel::RenderingWindow m) { change_desktop(std::move(m)); }, reload});
    } else if (!link) {
        main_part = el("div").child(
            el("div", dashed_box,
               {el("p", "text-violet-300 mb-4", {text("Connecting...")}), el("div", "spinner"),
                button({.class_ = std::string("mt-4 ") + violet_button,
                        .children = text("Retry"),
                        .onclick = [view] { view.start(); }})}));
    } else if (!*link) {
        main_part = el("div").child(el("div", dashed_box,
                                       {el("p", "text-violet-300 mb-4", {text("Disconnected")}),
                                        button({.class_ = std::string("mt-4 ") + violet_button,
                                                .children = text("Connect"),
                                                .onclick = [view] { view.start(); }})}));
    } else {
        // Copied out so that the handler holds just the opener, which may be null and is tested at
        // the click.
        auto opener = platform.opener;
        auto action = [](std::string_view icon_name, const char* label, webui::EventHandler onclick) {
            return button(
                {.class_ = violet_button,
                 .children = webui::fragment({line_icon(icon_name, "h-8 w-8 text-violet-300"), text(label)}),
                 .onclick = std::move(onclick)});
        };
        auto header = el(
            "div", "flex items-center justify-between mb-4",
            {
                el("div").child(el("div", "flex flex-row items-center gap-1",
                                   {el("h3", "text-xl text-violet-200 font-semibold", {text("Desktops")}),
                                    button({.children = line_icon("refresh-ccw", "h-8 w-8 text-violet-300"),
                                            .onclick = reload})})),
                el("div", "flex items-center gap-2",
                   {
                       action("monitor", "Arrange",
                              [opener] {
                                  // Nothing is reported when no settings tool is there.
                                  if (opener) static_cast<void>(opener->open_display_settings());
                              }),
                       action("plus", "Add Desktop", [state] { state.set_show_add_desktop(true); }),
                       action("monitor-up", "Enter Tavrik",
                              [tavrik] {
                                  // Sends the same event as the keyboard shortcut in home.cpp, so
                                  // both ways in behave alike.
                                  auto service = SignalImpl::write(tavrik);
                                  service->send_event_spawn(common_brel::ServerMessage::MoveMouseToTavrik{});
                              }),
                   }),
            });
        webui::Element body;
        // The add form takes the place of the cards while its flag is set. Cancel or a successful
        // add clears the flag, and the cards or the empty box come back.
        const auto others = state.other_monitors();
        if (state.show_add_desktop()) {
            body = webui::component(AddVirtualMonitor);
        } else if (!others.empty()) {
            std::vector<webui::Element> cards;
            // Keyed by desktop id, so a card keeps its identity when desktops are added or removed
            // around it.
            for (const auto& m : others) {
                cards.push_back(
                    webui::component(MonitorComponent, MonitorComponentProps{m}).key(std::to_string(m.id)));
            }
            body = webui::fragment(std::move(cards));
        } else {
            body = el("div", dashed_box,
                      {el("p", "text-violet-300", {text("No virtual monitors added yet")}),
                       button({.class_ = std::string("mt-4 ") + violet_button,
                               .children = webui::fragment(
                                   {line_icon("plus", "h-4 w-4 mr-2"), text("Add Your First Desktop")}),
                               .onclick = [state] { state.set_show_add_desktop(true); }})});
        }
        main_part = el("div").children({header, body});
    }

    return el("div", "space-y-6", {status, main_part});
}

}  // namespace quor_veldra
