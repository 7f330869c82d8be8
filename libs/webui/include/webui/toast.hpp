// Toasts: a manager of at most six notices (a seventh removes the oldest) and the frame that
// draws them with heading, text, icon, close button and position, each hidden after its duration.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "webui/element.hpp"
#include "webui/scheduler.hpp"
#include "webui/signal.hpp"

namespace webui {

enum class ToastIcon : std::uint8_t { None, Error, Success };
enum class ToastPosition : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight };

/// What a toast shows and how long.
struct ToastInfo {
    std::string heading{};
    std::string context{};  ///< the toast's text
    bool allow_toast_close = true;
    ToastPosition position = ToastPosition::BottomLeft;
    ToastIcon icon = ToastIcon::None;
    /// Removed after this long; none keeps it until it is closed.
    std::optional<std::chrono::milliseconds> hide_after{};

    /// The app's error toast: heading "Error", the text, close button, error icon, bottom left,
    /// hidden after 2 seconds.
    [[nodiscard]] static ToastInfo error(std::string text);
    /// A success toast that stays until it is closed.
    [[nodiscard]] static ToastInfo success(std::string heading, std::string text);
};

/// A toast being shown.
struct Toast {
    std::uint64_t id = 0;
    ToastInfo info{};
    /// When it goes (on the runtime's clock), if it does by itself.
    std::optional<Clock::time_point> expires_at{};
};

/// The toasts being shown, oldest first. Kept inside a `Signal<ToastManager>`.
class ToastManager {
  public:
    static constexpr std::size_t max_toasts = 6;

    /// Adds a toast (removing the oldest when six are shown); returns its id.
    std::uint64_t popup(ToastInfo info);
    void remove(std::uint64_t id);
    void clear();
    /// Drops the toasts whose time has come.
    void remove_expired(Clock::time_point now);
    [[nodiscard]] const std::vector<Toast>& toasts() const noexcept { return toasts_; }

    friend bool operator==(const ToastManager&, const ToastManager&) = default;

  private:
    std::vector<Toast> toasts_;
    std::uint64_t next_id_ = 1;
};

inline bool operator==(const ToastInfo& a, const ToastInfo& b) {
    return a.heading == b.heading && a.context == b.context && a.allow_toast_close == b.allow_toast_close &&
           a.position == b.position && a.icon == b.icon && a.hide_after == b.hide_after;
}
inline bool operator==(const Toast& a, const Toast& b) {
    return a.id == b.id && a.info == b.info && a.expires_at == b.expires_at;
}

/// Hook: the app's toast manager, made once and provided to every component as a context of
/// type `Signal<ToastManager>`. Call it in the root component.
Signal<ToastManager> use_toast_manager();

/// Shows one toast: `toasts.update(...)` with the expiry taken from the runtime's clock.
void show_toast(const Signal<ToastManager>& toasts, ToastInfo info);

/// The frame that draws the manager's toasts and removes them when they expire.
[[nodiscard]] Element toast_frame(Signal<ToastManager> toasts);

}  // namespace webui
