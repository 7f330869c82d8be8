// One release offered by the update service, with its JSON text (the update route's parameter)
// and its debug form for log lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quor_veldra {

/// One release; every field is a text as the service sends it.
struct AppUpdate {
    std::string version;
    std::string url;
    std::string checksum;
    std::string changelog;
    std::string release_date;  ///< JSON key "releaseDate"
    std::string size;

    friend bool operator==(const AppUpdate&, const AppUpdate&) = default;
};

/// Why a text is not an `AppUpdate`.
struct AppUpdateError {
    std::string message;
};

/// Display form: the compact JSON object, keys in field order.
[[nodiscard]] std::string to_string(const AppUpdate& u);
/// Reads a JSON object (keys in any order, unknown keys skipped, repeated or missing ones refused,
/// every value a string) or an array of the six texts in field order.
[[nodiscard]] quor::Result<AppUpdate, AppUpdateError> parse_app_update(std::string_view text);
/// Deeper JSON nesting is refused by the readers below: it bounds their work and their stack.
inline constexpr std::size_t app_update_max_depth = 128;

/// What the update service's answer holds for one platform.
struct UpdateListEntry {
    /// Absent when the answer is not an object or has no such key; else the entry as read.
    std::optional<quor::Result<AppUpdate, AppUpdateError>> entry;
};
/// Reads the service's answer, one JSON object keyed by platform, keeping only the entry under
/// `platform_key` (the last one when the key repeats). An error when the text is not one JSON
/// value; then nothing about the entry is told.
[[nodiscard]] quor::Result<UpdateListEntry, AppUpdateError> read_update_list(std::string_view text,
                                                                             std::string_view platform_key);
/// "AppUpdate { version: \"0.0.3\", url: ..., size: \"12 MB\" }".
[[nodiscard]] std::string to_debug_string(const AppUpdate& u);

}  // namespace quor_veldra
