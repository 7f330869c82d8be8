// Event tap: watches presses and releases of the "other" mouse buttons (not left, not right)
// anywhere on the desktop, without taking or changing any event.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform {

enum class ButtonAction : std::uint8_t { Press = 0, Release = 1 };

/// One press or release. `button` counts 0 left, 1 right, 2 middle, 3 and up the extra buttons
/// (back, forward, ...). Wheel steps are not buttons and are never reported.
struct OtherButtonEvent {
    ButtonAction action = ButtonAction::Press;
    std::uint8_t button = 2;

    friend bool operator==(const OtherButtonEvent&, const OtherButtonEvent&) = default;
};

/// The tap could not be set up.
struct TapError {
    std::string message;
};

/// Called for every other-button press and release, on the tap's own thread.
using OtherButtonCallback = std::function<void(OtherButtonEvent)>;

/// The event tap. Events always pass on unchanged to whoever would get them anyway.
class EventTap {
  public:
    virtual ~EventTap() = default;

    /// Starts watching; returns once the tap is in place (or has failed). The callback runs on a
    /// backend thread until `stop` or destruction. Fails when already started.
    virtual Result<void, TapError> start(OtherButtonCallback callback) = 0;
    /// Stops watching; no callback runs after it returns.
    virtual void stop() = 0;
};

/// A tap driven by the test: `deliver` calls the callback on the caller's thread. Safe to use from
/// several threads, as the real tap is started on one and reports on another.
class FakeEventTap final : public EventTap {
  public:
    /// When set, `start` fails with this message.
    std::optional<std::string> failure;

    Result<void, TapError> start(OtherButtonCallback callback) override;
    void stop() override;
    /// True between a successful `start` and `stop`.
    [[nodiscard]] bool running() const;
    /// Delivers one event as the real tap would (dropped when not running).
    void deliver(OtherButtonEvent event);

  private:
    mutable std::mutex mutex_;
    OtherButtonCallback callback_;
};

}  // namespace quor::platform
