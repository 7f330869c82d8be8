// Resolution: the capture output size chosen for a desktop, with its text form and value list.
// The control app's selects show these texts and read them back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace common_brel {

/// Capture output size. `Captured` keeps the size at which the display is captured.
enum class Resolution : std::uint8_t { R480p, R720p, R1080p, R1440p, R2160p, R4320p, Captured };

namespace resolution {

/// Every value in declaration order, `R480p` first.
inline constexpr std::array<Resolution, 7> all = {Resolution::R480p,   Resolution::R720p,  Resolution::R1080p,
                                                  Resolution::R1440p,  Resolution::R2160p, Resolution::R4320p,
                                                  Resolution::Captured};

/// The seven values in declaration order (for filling a select).
[[nodiscard]] constexpr const std::array<Resolution, 7>& iter() noexcept {
    return all;
}

/// The user-facing text: "480p" ... "4320p", "Captured".
[[nodiscard]] std::string_view to_string(Resolution r) noexcept;

/// The value whose text is exactly `text` (byte for byte, nothing trimmed), or none.
[[nodiscard]] std::optional<Resolution> from_string(std::string_view text) noexcept;

/// The variant name ("R1080p"): the JSON and debug form.
[[nodiscard]] std::string_view variant_name(Resolution r) noexcept;

}  // namespace resolution

/// Debug form: the variant name.
[[nodiscard]] std::string to_debug_string(Resolution r);

}  // namespace common_brel
