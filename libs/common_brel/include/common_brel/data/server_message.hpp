// ServerMessage: what the control app sends to the renderer over the local socket.
// A variant per message kind; `Activate` and `Deactivate` carry a desktop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "common_brel/data/rendering_window.hpp"

namespace common_brel {

/// One control message. Build it from a kind (`ServerMessage{ServerMessage::Activate{window}}`),
/// ask it with `is<K>()` / `get_if<K>()`, or `std::visit` its `value`.
struct ServerMessage {
    struct Ping {
        friend bool operator==(const Ping&, const Ping&) = default;
    };
    struct Pong {
        friend bool operator==(const Pong&, const Pong&) = default;
    };
    struct Exit {
        friend bool operator==(const Exit&, const Exit&) = default;
    };
    /// Show this desktop, or replace the screen that shows the same id.
    struct Activate {
        RenderingWindow window;
        friend bool operator==(const Activate&, const Activate&) = default;
    };
    /// Remove the screen that shows this desktop's id.
    struct Deactivate {
        RenderingWindow window;
        friend bool operator==(const Deactivate&, const Deactivate&) = default;
    };
    /// Bring the pointer to the centre of the renderer's window and focus it.
    struct MoveMouseToTavrik {
        friend bool operator==(const MoveMouseToTavrik&, const MoveMouseToTavrik&) = default;
    };

    /// Alternatives in declaration order: index() is the ordinal.
    using Value = std::variant<Ping, Pong, Exit, Activate, Deactivate, MoveMouseToTavrik>;

    Value value;

    ServerMessage() = default;
    template <class K>
    requires std::is_constructible_v<Value, K&&> &&
        (!std::is_same_v<std::remove_cvref_t<K>, ServerMessage>)ServerMessage(K&& kind)
        : value(std::forward<K>(kind)) {}  // NOLINT(google-explicit-constructor)

    /// The ordinal: Ping 0, Pong 1, Exit 2, Activate 3, Deactivate 4, MoveMouseToTavrik 5.
    [[nodiscard]] std::size_t index() const noexcept { return value.index(); }
    template <class K>
    [[nodiscard]] bool is() const noexcept {
        return std::holds_alternative<K>(value);
    }
    template <class K>
    [[nodiscard]] const K* get_if() const noexcept {
        return std::get_if<K>(&value);
    }
    template <class K>
    [[nodiscard]] K* get_if() noexcept {
        return std::get_if<K>(&value);
    }
    /// "Ping", "Activate", ...
    [[nodiscard]] std::string_view variant_name() const noexcept;

    friend bool operator==(const ServerMessage&, const ServerMessage&) = default;
};

/// Debug form: "Ping", "Activate(RenderingWindow { ... })".
[[nodiscard]] std::string to_debug_string(const ServerMessage& m);

}  // namespace common_brel
