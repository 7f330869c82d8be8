// Fps: the capture frame rate of a desktop, with its text and number forms and value list.
// Both programs use the text and number; the control app also reads the text back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common_brel {

/// Capture frame rate in frames per second.
enum class Fps : std::uint8_t { F30, F60, F75, F90, F120 };

namespace fps {

/// Every value in declaration order, `F30` first.
inline constexpr std::array<Fps, 5> all = {Fps::F30, Fps::F60, Fps::F75, Fps::F90, Fps::F120};

/// The five values in declaration order (for filling a select).
[[nodiscard]] constexpr const std::array<Fps, 5>& iter() noexcept {
    return all;
}

/// "30", "60", "75", "90" or "120".
[[nodiscard]] std::string_view to_string(Fps f) noexcept;

/// The frame rate as a number: 30, 60, 75, 90 or 120.
[[nodiscard]] std::uint32_t to_int(Fps f) noexcept;

/// The value whose text is exactly `text` (byte for byte, nothing trimmed), or none.
[[nodiscard]] std::optional<Fps> from_string(std::string_view text) noexcept;

/// The variant name ("F60"): the JSON and debug form.
[[nodiscard]] std::string_view variant_name(Fps f) noexcept;

}  // namespace fps

/// Debug form: the variant name.
[[nodiscard]] std::string to_debug_string(Fps f);

}  // namespace common_brel
