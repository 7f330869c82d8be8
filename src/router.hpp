// The control app's routes and their path texts: "/", "/user", "/home" and "/update/<release>".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "models/app_update.hpp"

namespace quor_veldra {

/// One route. The router starts at `Splash`.
struct Route {
    struct Splash {
        friend bool operator==(const Splash&, const Splash&) = default;
    };
    struct UserInfo {
        friend bool operator==(const UserInfo&, const UserInfo&) = default;
    };
    struct Home {
        friend bool operator==(const Home&, const Home&) = default;
    };
    /// The update page for one release, carried in the path.
    struct UpdatePage {
        AppUpdate app_update;
        friend bool operator==(const UpdatePage&, const UpdatePage&) = default;
    };
    std::variant<Splash, UserInfo, Home, UpdatePage> value;

    friend bool operator==(const Route&, const Route&) = default;
};

/// Keeps ASCII letters, digits, "-", ".", "_", "~"; every other byte becomes "%XX" (upper case).
[[nodiscard]] std::string percent_encode(std::string_view text);
/// Undoes `percent_encode` (any "%XX"); none for a "%" without two hexadecimal digits.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

/// "/", "/user", "/home", or "/update/" and the encoded JSON text of the release.
[[nodiscard]] std::string route_path(const Route& route);
/// The route of a path (anything after "#", then after "?", set aside); none when no route matches.
[[nodiscard]] std::optional<Route> parse_route(std::string_view path);

}  // namespace quor_veldra
