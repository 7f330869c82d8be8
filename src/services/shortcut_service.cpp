/*
 * Passes middle-button releases from the event tap to whichever page is registered. The first
 * set_listener starts a detached thread that creates the tap, hands it to the listener and then
 * receives button events over a channel; later calls only swap the sender in the shared slot.
 */
#include "services/shortcut_service.hpp"

#include "motrel/mac_capture.hpp"
#include "platform/platform.hpp"
#include "platform/spawn.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {

void start_server_if_needed(std::shared_ptr<ShortcutService::Slot> listener,
                            ShortcutService::TapFactory make_tap) {
    auto [buttons, events] = common_brel::channel<motrel::ButtonEvent>();
    log().info("Starting Shortcut Service");
    // The sender is moved, not copied: a copy kept here would hold the channel open and the loop
    // below could never end.
    motrel::listen_middle_button(std::move(buttons), make_tap(),
                                 [](motrel::TapLogLevel level, std::string_view text) {
                                     if (level == motrel::TapLogLevel::Error) {
                                         log().error("{}", text);
                                     } else {
                                         log().info("{}", text);
                                     }
                                 });
    // Ends only when the listener has let go of its sender (its tap could not start).
    while (auto event = events.recv()) {
        // Presses are skipped, so one click gives one signal, at its release.
        if (event->button != 2 || event->kind != motrel::ButtonKind::Release) continue;
        listener->send(ShortcutSignal{});
    }
}

}  // namespace

ShortcutService::ShortcutService() : ShortcutService([] { return quor::platform::x11_event_tap(); }) {}

ShortcutService::ShortcutService(TapFactory make_tap)
    : make_tap_(std::move(make_tap)), listener_(std::make_shared<Slot>()) {}

void ShortcutService::set_listener(const ShortcutSender& listener) {
    // Filled before the thread starts, so that the first release already finds a receiver.
    listener_->set(listener);
    if (thread_started_) return;
    thread_started_ = true;
    // Captures the slot and the factory instead of `this`, so the thread does not depend on the
    // service's lifetime.
    quor::platform::spawn_detached(
        [listener = listener_, make_tap = make_tap_] { start_server_if_needed(listener, make_tap); });
}

}  // namespace quor_veldra
