// Drop-down list of text options drawn with `div`s: a trigger showing the current value and, while
// open, the list of options; choosing one closes the list and reports the option's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

/// Handler of a chosen option's text.
using TextHandler = webui::Callback<std::string>;

struct SelectProps {
    /// Class of the outer box; absent: "relative inline-block w-full".
    std::optional<std::string> class_{};
    /// Colour classes of the trigger; absent: the violet defaults.
    std::optional<std::string> trigger_class{};
    /// Colour classes of the list wrapper; absent: the violet defaults.
    std::optional<std::string> content_class{};
    std::string value{};
    TextHandler on_change{};
    std::vector<std::string> options{};

    friend bool operator==(const SelectProps&, const SelectProps&) = default;
};

struct SelectContentProps {
    std::optional<std::string> class_{};
    webui::Element children{};

    friend bool operator==(const SelectContentProps&, const SelectContentProps&) = default;
};

struct SelectItemProps {
    std::string value{};
    TextHandler on_select{};
    webui::Element children{};

    friend bool operator==(const SelectItemProps&, const SelectItemProps&) = default;
};

inline constexpr std::string_view select_default_class = "relative inline-block w-full";
inline constexpr std::string_view select_default_trigger_class =
    "bg-violet-700/50 border-violet-500 text-violet-100";
inline constexpr std::string_view select_default_content_class =
    "bg-violet-900 border border-violet-700 text-violet-100";

[[nodiscard]] webui::Element Select(const SelectProps& props);
[[nodiscard]] webui::Element SelectContent(const SelectContentProps& props);
[[nodiscard]] webui::Element SelectItem(const SelectItemProps& props);

[[nodiscard]] inline webui::Element select(SelectProps props) {
    return webui::component(Select, std::move(props));
}

}  // namespace quor_veldra
