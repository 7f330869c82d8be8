// The one clickable button of the control app: fixed base classes, a colour variant, a size and
// the caller's extra classes, drawn as a `button` (or a `span` for `as_child`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

/// Colour style of a button.
enum class ButtonVariant : std::uint8_t { Default, Destructive, Outline, Secondary, Ghost, Link };
/// Height and inner spacing of a button.
enum class ButtonSize : std::uint8_t { Default, Sm, Lg, Icon };

/// Classes every button carries.
inline constexpr std::string_view button_base_classes =
    "inline-flex items-center justify-center gap-2 whitespace-nowrap rounded-md text-sm font-medium "
    "ring-offset-background transition-colors focus-visible:outline-none focus-visible:ring-2 "
    "focus-visible:ring-ring focus-visible:ring-offset-2 disabled:pointer-events-none disabled:opacity-50 "
    "[&_svg]:pointer-events-none [&_svg]:size-4 [&_svg]:shrink-0";

/// The classes a variant adds.
[[nodiscard]] std::string_view variant_classes(ButtonVariant variant) noexcept;
/// The classes a size adds.
[[nodiscard]] std::string_view size_classes(ButtonSize size) noexcept;
/// Base, variant, size and extra classes, joined by one blank each (absent extra: trailing blank).
[[nodiscard]] std::string button_classes(ButtonVariant variant, ButtonSize size,
                                         const std::optional<std::string>& extra);

struct ButtonProps {
    ButtonVariant variant = ButtonVariant::Default;
    ButtonSize size = ButtonSize::Default;
    /// Draws a `span` instead of a `button`.
    bool as_child = false;
    std::optional<std::string> class_{};
    webui::Element children{};
    webui::EventHandler onclick{};
    /// Absent counts as false.
    std::optional<bool> disabled{};

    friend bool operator==(const ButtonProps&, const ButtonProps&) = default;
};

/// The button component.
[[nodiscard]] webui::Element Button(const ButtonProps& props);

/// `webui::component(Button, props)`.
[[nodiscard]] inline webui::Element button(ButtonProps props) {
    return webui::component(Button, std::move(props));
}

}  // namespace quor_veldra
