// Global shortcut: a key combination reported wherever the keyboard focus is, on press and on
// release; taken by one client at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform {

/// Modifier keys of a combination (bit set).
enum class Modifiers : std::uint8_t { None = 0, Shift = 1, Control = 2, Alt = 4, Super = 8 };

[[nodiscard]] constexpr Modifiers operator|(Modifiers a, Modifiers b) noexcept {
    return static_cast<Modifiers>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}

/// A combination: modifiers plus one key, the key given as a lower-case Latin letter or digit.
struct KeyCombination {
    Modifiers modifiers = Modifiers::None;
    char key = 0;

    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

/// Control+E (Control, not Super).
inline constexpr KeyCombination control_e{Modifiers::Control, 'e'};

enum class ShortcutState : std::uint8_t { Pressed, Released };

/// The combination could not be registered (for example another client holds it).
struct ShortcutError {
    std::string message;
};

/// Called on each press and each release of the combination (key repeat is not reported), on a
/// backend thread.
using ShortcutCallback = std::function<void(ShortcutState)>;

/// Global shortcuts of one client.
class GlobalShortcuts {
  public:
    virtual ~GlobalShortcuts() = default;

    /// Takes the combination. Fails when this client or another one already holds it.
    virtual Result<void, ShortcutError> register_shortcut(KeyCombination combination,
                                                          ShortcutCallback callback) = 0;
    /// Gives the combination back; no callback for it runs after this returns. Unknown ones: nothing.
    virtual void unregister_shortcut(KeyCombination combination) = 0;
};

/// Shortcuts held in memory, for tests: `trigger` calls the callback on the caller's thread.
class FakeGlobalShortcuts final : public GlobalShortcuts {
  public:
    /// Combinations "held by another client": registering them fails.
    std::vector<KeyCombination> taken;

    Result<void, ShortcutError> register_shortcut(KeyCombination combination,
                                                  ShortcutCallback callback) override;
    void unregister_shortcut(KeyCombination combination) override;
    [[nodiscard]] bool registered(KeyCombination combination) const;
    /// Reports one press or release; returns false when the combination is not registered.
    bool trigger(KeyCombination combination, ShortcutState state);

  private:
    std::vector<std::pair<KeyCombination, ShortcutCallback>> entries_;
};

}  // namespace quor::platform
