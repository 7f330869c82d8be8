/*
 * Moves the channel and the tap onto a detached thread, which starts the tap with the button
 * filter as its callback. Once started, the tap passes to a process-wide list that outlives the
 * thread's function; the outcome goes to the log.
 */
#include "motrel/mac_capture.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "platform/spawn.hpp"

namespace motrel {

void middle_button_callback(const quor::platform::OtherButtonEvent& event, const ButtonEventSender& channel) {
    if (event.button != 2) return;
    auto kind = event.action == quor::platform::ButtonAction::Press ? ButtonKind::Press : ButtonKind::Release;
    // The result is discarded, so a failed send is neither reported nor stops the tap.
    static_cast<void>(channel.send(ButtonEvent{kind, 2}));
}

namespace {
// A running tap lives as long as the process; it is held here (never destroyed, so no exit-time
// teardown races its thread) rather than dropped.
void keep_for_process(std::unique_ptr<quor::platform::EventTap> tap) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::unique_ptr<quor::platform::EventTap>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(tap));
}
}  // namespace

void listen_middle_button(ButtonEventSender channel, std::unique_ptr<quor::platform::EventTap> tap,
                          TapLog log) {
    // An empty log is allowed; calling an empty std::function would throw.
    auto say = [log](TapLogLevel level, std::string_view text) {
        if (log) log(level, text);
    };
    quor::platform::spawn_detached([channel = std::move(channel), tap = std::move(tap), say]() mutable {
        auto started =
            tap->start([channel](quor::platform::OtherButtonEvent e) { middle_button_callback(e, channel); });
        if (!started) {
            say(TapLogLevel::Error,
                "Failed to create event tap - this may be due to missing accessibility permissions or "
                "app being in background");
            return;
        }
        // Ownership is handed over before success is logged, so whoever sees that line can rely on
        // the tap being held.
        keep_for_process(std::move(tap));
        say(TapLogLevel::Info, "Event tap created successfully");
    });
}

}  // namespace motrel
