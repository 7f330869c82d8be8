// The shortcut service: signals every release of the middle mouse button to the registered page,
// from a receiving thread fed by the middle-button listener.
#pragma once

#include <functional>
#include <memory>

#include "common_brel/channel.hpp"
#include "platform/event_tap.hpp"
#include "utils/listener_slot.hpp"

namespace quor_veldra {

/// A unit signal per middle-button release.
struct ShortcutSignal {};
using ShortcutSender = common_brel::Sender<ShortcutSignal>;

/// Copies share the listener slot.
class ShortcutService {
  public:
    using TapFactory = std::function<std::unique_ptr<quor::platform::EventTap>()>;

    /// On this platform's event tap.
    ShortcutService();
    explicit ShortcutService(TapFactory make_tap);

    /// Registers the page's sender (replacing the one before) and starts the receiving thread and
    /// the listener on the first call.
    void set_listener(const ShortcutSender& listener);
    [[nodiscard]] bool thread_started() const { return thread_started_; }

    using Slot = ListenerSlot<ShortcutSignal>;

  private:
    TapFactory make_tap_;
    std::shared_ptr<Slot> listener_;
    bool thread_started_ = false;
};

}  // namespace quor_veldra
