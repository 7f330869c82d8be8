// ClientMessage: what the renderer sends to the control app (only Pong travels), and what the
// control app's socket server reports to its own pages (Connected, Disconnected).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common_brel {

/// Renderer-to-control-app message; the ordinal is the enumerator's value.
enum class ClientMessage : std::uint8_t { Ping, Pong, Connected, Disconnected };

namespace client_message {
/// "Ping", "Pong", "Connected", "Disconnected".
[[nodiscard]] std::string_view variant_name(ClientMessage m) noexcept;
}  // namespace client_message

/// Debug form: the variant name.
[[nodiscard]] std::string to_debug_string(ClientMessage m);

}  // namespace common_brel
