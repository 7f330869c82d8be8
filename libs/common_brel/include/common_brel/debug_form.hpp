// Text forms of numbers and texts as log lines show them: the debug form (floats always with a
// fraction, texts quoted and escaped) and the display form of floats (whole values without one).
#pragma once

#include <string>
#include <string_view>

namespace common_brel {

/// Shortest digits that read back to the same float; whole values keep ".0" (6.0), very large or
/// small ones use an exponent (1e16, 1e-5); "NaN", "inf", "-inf".
[[nodiscard]] std::string debug_float(float v);
[[nodiscard]] std::string debug_float(double v);

/// Shortest digits, plain decimal without exponent; whole values without a fraction (540).
[[nodiscard]] std::string display_float(float v);
[[nodiscard]] std::string display_float(double v);

/// The text in double quotes with \" \\ \n \r \t \0 escaped and other control bytes as \u{..}.
[[nodiscard]] std::string debug_quoted(std::string_view text);

}  // namespace common_brel
