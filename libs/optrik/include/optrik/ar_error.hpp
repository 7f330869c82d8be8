// The error of every glasses-driver operation and the text shown for it.
// The wrapped OS or HID-library detail travels inside the value but is never part of the display text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace optrik {

/// Which kind of failure an `Error` is.
enum class ErrorKind : std::uint8_t { IoError, HidApiError, NotFound, NotImplemented, PacketTimeout, Other };

/// A driver failure. `io` and `detail` carry the wrapped cause; `text` is the static text of `Other`.
struct Error {
    ErrorKind kind = ErrorKind::Other;
    std::error_code io{};     ///< IoError: the operating system's error
    std::string detail{};     ///< IoError / HidApiError: the cause's own message (e.g. "Connection closed")
    std::string_view text{};  ///< Other: a static text, shown unchanged

    [[nodiscard]] static Error io_error(std::error_code code, std::string detail = {});
    [[nodiscard]] static Error hid_api(std::string detail);
    [[nodiscard]] static Error not_found();
    [[nodiscard]] static Error not_implemented();
    [[nodiscard]] static Error packet_timeout();
    /// `text` must outlive the error (a literal).
    [[nodiscard]] static Error other(std::string_view text);

    [[nodiscard]] bool operator==(const Error& other) const = default;
};

/// "I/O error", "Hidapi error", "Glasses not found", "Not implemented for these glasses",
/// "Packet timeout", or the static text of `Other`.
[[nodiscard]] std::string display_text(const Error& error);

}  // namespace optrik
