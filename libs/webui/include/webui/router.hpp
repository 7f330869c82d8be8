// The router: a history of paths (push, replace, back), the page of the current path and a
// not-found page, plus the path helpers (percent-encoding, setting aside "#..." and "?...").
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webui/element.hpp"
#include "webui/signal.hpp"

namespace webui {

/// Keeps ASCII letters, digits, "-", ".", "_", "~"; every other byte of the UTF-8 text becomes "%"
/// and two upper-case hex digits.
[[nodiscard]] std::string percent_encode(std::string_view text);
/// Undoes the encoding ("%XX" with either case of hex digit); none for a "%" without two hex digits.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);
/// The path without whatever follows a "#" and then whatever follows a "?".
[[nodiscard]] std::string_view route_path_only(std::string_view path);
/// The path's segments between "/" (the leading "/" dropped; "/" gives none).
[[nodiscard]] std::vector<std::string_view> path_segments(std::string_view path);

/// The history of the app's one router. Copies share it; reading subscribes. UI thread only.
class Router {
  public:
    /// A history holding only `initial`.
    explicit Router(std::string initial = "/");

    /// The current path (subscribes the reader).
    [[nodiscard]] std::string current() const;
    /// Adds an entry after the current one (dropping any forward entries).
    void push(std::string path) const;
    /// Replaces the current entry.
    void replace(std::string path) const;
    /// Goes one entry back; nothing when at the first.
    void go_back() const;
    [[nodiscard]] bool can_go_back() const;
    [[nodiscard]] std::vector<std::string> history() const;

    friend bool operator==(const Router& a, const Router& b) noexcept { return a.state_ == b.state_; }

  private:
    struct State {
        std::vector<std::string> entries;
        std::size_t index = 0;
        friend bool operator==(const State&, const State&) = default;
    };
    Signal<State> state_;
};

/// The app's router (made by the runtime; the same for every component).
[[nodiscard]] Router use_router();

/// Turns a path (query and fragment already set aside) into its page; none is a routing error.
using RouteResolver = std::function<std::optional<Element>(std::string_view path)>;

/// Shows exactly one level: the page of the current path, keyed by the path so that a new path
/// mounts the page anew; a routing error shows `not_found` (or a plain "Page not found" page).
[[nodiscard]] Element router_view(RouteResolver resolve,
                                  std::function<Element(std::string_view path)> not_found = {});

}  // namespace webui
