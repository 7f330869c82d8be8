// The middle-button listener: an event tap on a thread of its own that forwards every press and
// release of the middle mouse button, letting every event pass on unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "common_brel/channel.hpp"
#include "platform/event_tap.hpp"

namespace motrel {

enum class ButtonKind : std::uint8_t { Press = 0, Release = 1 };

/// One middle-button press or release; `button` is always 2 as sent here.
struct ButtonEvent {
    ButtonKind kind = ButtonKind::Press;
    std::uint8_t button = 2;

    friend bool operator==(const ButtonEvent&, const ButtonEvent&) = default;
};

/// Button events from the tap to its consumer, unbounded (a person's clicks); sends never block.
using ButtonEventSender = common_brel::Sender<ButtonEvent>;

/// Levels of the listener's status lines, for the caller's logger.
enum class TapLogLevel : std::uint8_t { Info, Error };
using TapLog = std::function<void(TapLogLevel, std::string_view)>;

/// Forwards the middle button's presses and releases of `event` to `channel`; other buttons are
/// ignored. The event itself is never touched.
void middle_button_callback(const quor::platform::OtherButtonEvent& event, const ButtonEventSender& channel);

/// Starts a detached thread that installs `tap` with `middle_button_callback` and keeps it for the
/// life of the process; returns at once. Logs "Event tap created successfully", or "Failed to create
/// event tap - this may be due to missing accessibility permissions or app being in background".
void listen_middle_button(ButtonEventSender channel, std::unique_ptr<quor::platform::EventTap> tap,
                          TapLog log);

}  // namespace motrel
