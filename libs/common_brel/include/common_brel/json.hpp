// The JSON form of the shared records: compact writers (keys in field order) and typed readers
// that report the first problem with its reason, line and column.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/fps.hpp"
#include "common_brel/data/rendering_window.hpp"
#include "common_brel/data/resolution.hpp"
#include "common_brel/data/server_message.hpp"
#include "platform/result.hpp"

namespace common_brel {

/// Why a text was refused and where: `line` from 1, `column` counts the bytes read on that line.
struct JsonError {
    std::string reason;  ///< e.g. "missing field `id`", "trailing characters"
    std::size_t line = 0;
    std::size_t column = 0;

    /// "<reason> at line L column C".
    [[nodiscard]] std::string message() const;

    friend bool operator==(const JsonError&, const JsonError&) = default;
};

/// Debug form: the reason, line and column, as in "Error(\"missing field `id`\", line: 1, column: 2)".
[[nodiscard]] std::string to_debug_string(const JsonError& e);

/// Compact JSON, nothing after the value. NaN and infinities are written as null.
[[nodiscard]] std::string to_json(Resolution v);
[[nodiscard]] std::string to_json(Fps v);
[[nodiscard]] std::string to_json(const RenderingWindowProperties& v);
[[nodiscard]] std::string to_json(const RenderingWindow& v);
[[nodiscard]] std::string to_json(const CliArgs& v);
[[nodiscard]] std::string to_json(const ServerMessage& v);
[[nodiscard]] std::string to_json(ClientMessage v);

/// Readers: one value, blanks around it allowed, keys in any order, unknown keys skipped, records
/// also as positional arrays. Nothing is partially filled: a value or the first error.
[[nodiscard]] quor::Result<Resolution, JsonError> read_resolution(std::string_view text);
[[nodiscard]] quor::Result<Fps, JsonError> read_fps(std::string_view text);
[[nodiscard]] quor::Result<RenderingWindowProperties, JsonError> read_rendering_window_properties(
    std::string_view text);
[[nodiscard]] quor::Result<RenderingWindow, JsonError> read_rendering_window(std::string_view text);
[[nodiscard]] quor::Result<CliArgs, JsonError> read_cli_args(std::string_view text);
[[nodiscard]] quor::Result<ServerMessage, JsonError> read_server_message(std::string_view text);
[[nodiscard]] quor::Result<ClientMessage, JsonError> read_client_message(std::string_view text);

/// The reader of `T` by type, for generic callers: `from_json<CliArgs>(text)`.
template <class T>
[[nodiscard]] quor::Result<T, JsonError> from_json(std::string_view text);

template <>
inline quor::Result<Resolution, JsonError> from_json<Resolution>(std::string_view t) {
    return read_resolution(t);
}
template <>
inline quor::Result<Fps, JsonError> from_json<Fps>(std::string_view t) {
    return read_fps(t);
}
template <>
inline quor::Result<RenderingWindowProperties, JsonError> from_json<RenderingWindowProperties>(
    std::string_view t) {
    return read_rendering_window_properties(t);
}
template <>
inline quor::Result<RenderingWindow, JsonError> from_json<RenderingWindow>(std::string_view t) {
    return read_rendering_window(t);
}
template <>
inline quor::Result<CliArgs, JsonError> from_json<CliArgs>(std::string_view t) {
    return read_cli_args(t);
}
template <>
inline quor::Result<ServerMessage, JsonError> from_json<ServerMessage>(std::string_view t) {
    return read_server_message(t);
}
template <>
inline quor::Result<ClientMessage, JsonError> from_json<ClientMessage>(std::string_view t) {
    return read_client_message(t);
}

}  // namespace common_brel
