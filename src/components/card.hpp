// Card parts: six plain boxes, each adding its fixed classes in front of the caller's classes.
// The page container, the desktop cards and the add-desktop form are built from them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "webui/component.hpp"
#include "webui/element.hpp"

namespace quor_veldra {

/// Properties of every card part.
struct CardProps {
    std::optional<std::string> class_{};
    webui::Element children{};

    friend bool operator==(const CardProps&, const CardProps&) = default;
};

/// The fixed prefixes (each ends in one blank).
inline constexpr std::string_view card_prefix = "rounded-lg border bg-card text-card-foreground shadow-sm ";
inline constexpr std::string_view card_header_prefix = "flex flex-col space-y-1.5 p-6 ";
inline constexpr std::string_view card_title_prefix = "text-2xl font-semibold leading-none tracking-tight ";
inline constexpr std::string_view card_description_prefix = "text-sm text-muted-foreground ";
inline constexpr std::string_view card_content_prefix = "p-6 pt-0 ";
inline constexpr std::string_view card_footer_prefix = "flex items-center p-6 pt-0 ";

[[nodiscard]] webui::Element Card(const CardProps& props);
[[nodiscard]] webui::Element CardHeader(const CardProps& props);
/// A `div` like the others, not a heading element.
[[nodiscard]] webui::Element CardTitle(const CardProps& props);
[[nodiscard]] webui::Element CardDescription(const CardProps& props);
[[nodiscard]] webui::Element CardContent(const CardProps& props);
[[nodiscard]] webui::Element CardFooter(const CardProps& props);

/// Component instances of the parts.
[[nodiscard]] webui::Element card(std::optional<std::string> class_, webui::Element children);
[[nodiscard]] webui::Element card_header(std::optional<std::string> class_, webui::Element children);
[[nodiscard]] webui::Element card_title(std::optional<std::string> class_, webui::Element children);
[[nodiscard]] webui::Element card_description(std::optional<std::string> class_, webui::Element children);
[[nodiscard]] webui::Element card_content(std::optional<std::string> class_, webui::Element children);
[[nodiscard]] webui::Element card_footer(std::optional<std::string> class_, webui::Element children);

}  // namespace quor_veldra
