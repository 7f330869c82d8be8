// On/off switch drawn as a `button` with a sliding thumb; it shows the value it gets and only
// reports clicks, the caller flips its own value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct SwitchProps {
    bool checked = false;
    webui::EventHandler on_toggle{};
    std::optional<std::string> class_{};

    friend bool operator==(const SwitchProps&, const SwitchProps&) = default;
};

inline constexpr std::string_view switch_prefix =
    "peer inline-flex h-6 w-11 shrink-0 cursor-pointer items-center rounded-full border-2 border-transparent "
    "transition-colors focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring "
    "focus-visible:ring-offset-2 focus-visible:ring-offset-background disabled:cursor-not-allowed "
    "disabled:opacity-50 ";
inline constexpr std::string_view switch_thumb_prefix =
    "pointer-events-none block h-5 w-5 rounded-full bg-white shadow-lg ring-0 transition-transform ";

[[nodiscard]] webui::Element Switch(const SwitchProps& props);

[[nodiscard]] inline webui::Element switch_(SwitchProps props) {
    return webui::component(Switch, std::move(props));
}

}  // namespace quor_veldra
