// Home: the three page tasks, Control+E, the device-list rules and the footer button.
#include "pages/home/home.hpp"

#include <memory>
#include <vector>

#include "components/app_container.hpp"
#include "components/button.hpp"
#include "hooks/use_arc_context.hpp"
#include "pages/home/glasses_connected.hpp"
#include "pages/home/glasses_not_connected.hpp"
#include "pages/page_platform.hpp"
#include "services/app_state.hpp"
#include "services/glasses_service.hpp"
#include "services/shortcut_service.hpp"
#include "services/tavrik_service.hpp"
#include "utils/logger.hpp"
#include "webui/channel.hpp"
#include "webui/hooks.hpp"
#include "webui/task.hpp"
#include "webui/toast.hpp"

namespace quor_veldra {

// Keeps the device selection and shows the matching view: the device rows without a selection, the
// renderer view with one. Services report through channels, and one task per channel applies what
// arrives to the signals, which in turn drive the rendering. Device lists from the service, the
// Refresh button and the button for the virtual device share one channel, so the same selection
// rules hold for them. Clearing the selection unmounts the renderer view, which stops the
// renderer.
ArDevice virtual_device() {
    return ArDevice{"virtual_id", "Virtual Device", ArDeviceType::Virtual, 0, 0};
}

namespace {
using common_brel::ClientMessage;

// Joins the entries with ", " inside brackets; an empty list gives "[]".
std::string devices_debug(const std::vector<ArDevice>& devices) {
    std::string out = "[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        if (i) out += ", ";
        out += to_debug_string(devices[i]);
    }
    return out + "]";
}

webui::Task device_list_task(std::shared_ptr<webui::Receiver<std::vector<ArDevice>>> lists,
                             webui::Signal<std::optional<ArDevice>> selected,
                             webui::Signal<std::vector<ArDevice>> devices, AppState state,
                             std::shared_ptr<quor::platform::DisplayInformation> screens) {
    while (auto list = co_await lists->recv()) {
        log().info("Devices: {}", devices_debug(*list));
        // Glasses can appear as a desktop of their own, so the desktops are reloaded along with
        // each device list.
        state.load_monitors(false, 0, *screens);
        const auto& current = selected.peek();
        if (!current) {
            // A single device is selected without a click; with none or several the choice is left
            // to the user.
            if (list->size() == 1) selected.set(list->front());
        } else {
            // Devices are matched by id. If B is selected and the next list holds just A, the
            // selection is cleared; A isn't picked in the same pass, but a further list with A
            // alone would select it.
            bool present = false;
            for (const auto& d : *list) present = present || d.id == current->id;
            if (!present) selected.set(std::nullopt);
        }
        // Comes last because it moves the list away, and the rules above still read it.
        devices.set(std::move(*list));
    }
}

webui::Task renderer_message_task(std::shared_ptr<webui::Receiver<ClientMessage>> messages, AppState state) {
    while (auto message = co_await messages->recv()) {
        log().info("ClientMessage Events: {}", common_brel::to_debug_string(*message));
        // The link state set here decides which part GlassesConnected shows; other messages are
        // logged and change nothing.
        if (*message == ClientMessage::Connected) {
            log().info("Connected to Tavrik");
            state.tavrik_link.set(true);
        } else if (*message == ClientMessage::Disconnected) {
            state.tavrik_link.set(false);
        }
    }
}

// The socket server tells each new reason why it cannot start once; the user sees it as it comes.
webui::Task server_failure_task(std::shared_ptr<webui::Receiver<std::string>> failures,
                                webui::Signal<webui::ToastManager> toasts) {
    while (auto text = co_await failures->recv())
        show_toast(toasts, webui::ToastInfo::error(std::move(*text)));
}

webui::Task shortcut_task(std::shared_ptr<webui::Receiver<ShortcutSignal>> shortcut_signals,
                          Shared<TavrikService> tavrik) {
    // What was signalled doesn't matter, just that something was; the loop ends when recv() gives
    // nothing more.
    while (co_await shortcut_signals->recv()) {
        log().info("Shortcut Called");
        auto service = SignalImpl::write(tavrik);
        service->send_event_spawn(common_brel::ServerMessage::MoveMouseToTavrik{});
    }
    log().error("Shortcut Coroutine Ended");
}
}  // namespace

webui::Element Home() {
    auto tavrik = use_arc_context<TavrikService>();
    auto glasses = use_arc_context<GlassesService>();
    auto shortcuts = use_arc_context<ShortcutService>();
    auto state = webui::use_context<AppState>();
    auto toasts = webui::use_context<webui::Signal<webui::ToastManager>>();
    auto platform = webui::use_hook([] { return use_page_platform(); });
    auto selected = webui::use_signal(std::optional<ArDevice>{});
    auto devices = webui::use_signal(std::vector<ArDevice>{});

    auto& lists = webui::use_channel<std::vector<ArDevice>>();
    auto& messages = webui::use_channel<ClientMessage>();
    auto& shortcut_signals = webui::use_channel<ShortcutSignal>();
    auto& server_failures = webui::use_channel<std::string>();
    webui::use_once([&] {
        webui::spawn(device_list_task(lists.receiver, selected, devices, state, platform.displays));
        webui::spawn(renderer_message_task(messages.receiver, state));
        webui::spawn(server_failure_task(server_failures.receiver, toasts));
        webui::spawn(shortcut_task(shortcut_signals.receiver, tavrik));
    });
    auto shortcut_sender = shortcut_signals.sender;
    // Not looking at press or release: both are reported, so one press sends twice.
    static_cast<void>(webui::use_global_shortcut(
        quor::platform::control_e, [shortcut_sender](quor::platform::ShortcutState) {
            log().info("KeyboardShortcut called Called");
            static_cast<void>(shortcut_sender.send(ShortcutSignal{}));
        }));
    webui::use_once([&] {
        SignalImpl::write(glasses)->set_listener(lists.sender);
        SignalImpl::write(tavrik)->set_listener(messages.sender, server_failures.sender);
        SignalImpl::write(shortcuts)->set_listener(shortcut_signals.sender);
        log().info("App Initialized");
    });
    webui::use_drop([glasses, tavrik] {
        log().info("Drop Called");
        SignalImpl::write(glasses)->remove_listener();
        SignalImpl::write(tavrik)->remove_listener();
    });

    auto list_sender = lists.sender;
    auto on_connect = [selected](ArDevice device) { selected.set(std::move(device)); };
    auto on_refresh = [glasses, list_sender, toasts] {
        std::vector<ArDevice> found;
        {
            auto service = SignalImpl::write(glasses);
            found = service->get_connected_devices();
        }
        if (found.empty()) {
            show_toast(toasts, webui::ToastInfo::error("No Glasses Connected"));
            return;
        }
        static_cast<void>(list_sender.send(std::move(found)));
    };

    const auto current = selected();
    webui::Element view;
    if (!current) {
        view = webui::component(GlassesNotConnected,
                                GlassesNotConnectedProps{devices(), on_connect, on_refresh});
    } else {
        view = webui::component(GlassesConnected, GlassesConnectedProps{*current});
    }

    webui::Element footer;
    const char* footer_class = "border-violet-500 text-violet-200 hover:bg-violet-700";
    if (!selected()) {
        footer =
            button({.variant = ButtonVariant::Outline,
                    .size = ButtonSize::Sm,
                    .class_ = footer_class,
                    .children = webui::text("Try Without Glasses"),
                    .onclick = [list_sender] { static_cast<void>(list_sender.send({virtual_device()})); }});
    } else {
        footer = button({.variant = ButtonVariant::Outline,
                         .size = ButtonSize::Sm,
                         .class_ = footer_class,
                         .children = webui::text("Disconnect"),
                         .onclick = [selected] {
                             log().info("Disconnect Glasses");
                             selected.set(std::nullopt);
                         }});
    }
    return app_container({.children = view, .footer_action = footer, .show_user_button = true});
}

}  // namespace quor_veldra
