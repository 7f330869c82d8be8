// Single-line text input; the caller's value is written into the field on every render.
#pragma once

#include <string>
#include <string_view>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

struct InputProps {
    std::string class_{};
    std::string value{};
    std::string placeholder{};
    std::string_view input_type = "text";
    /// Empty: input events are dropped.
    webui::EventHandler oninput{};

    friend bool operator==(const InputProps&, const InputProps&) = default;
};

inline constexpr std::string_view input_base_classes =
    "block w-full rounded-md border-0 bg-white/5 py-1.5 px-3 text-white shadow-sm ring-1 ring-inset "
    "ring-white/10 focus:ring-2 focus:ring-inset focus:ring-violet-500 sm:text-sm sm:leading-6";

[[nodiscard]] webui::Element Input(const InputProps& props);

[[nodiscard]] inline webui::Element input(InputProps props) {
    return webui::component(Input, std::move(props));
}

}  // namespace quor_veldra
