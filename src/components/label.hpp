// Caption of a control, optionally tied to it with `for`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct LabelProps {
    std::optional<std::string> class_{};
    // The test is for presence, not content: absent leaves out the `for` attribute, an empty
    // string still writes it.
    std::optional<std::string> html_for{};
    webui::Element children{};

    friend bool operator==(const LabelProps&, const LabelProps&) = default;
};

// The trailing blank must stay, because Label appends the caller's class directly behind it.
inline constexpr std::string_view label_prefix =
    "text-sm font-medium leading-none peer-disabled:cursor-not-allowed peer-disabled:opacity-70 ";

[[nodiscard]] webui::Element Label(const LabelProps& props);

[[nodiscard]] inline webui::Element label(LabelProps props) {
    return webui::component(Label, std::move(props));
}

}  // namespace quor_veldra
