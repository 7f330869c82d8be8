// One xcb connection per backend object, and the RandR monitor query they all share.
#pragma once

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quor::platform::x11 {

/// Frees an xcb reply.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

/// An open connection to the X server and its first screen.
class Connection {
  public:
    /// Opens `display` (empty: $DISPLAY). Check `ok` before use.
    explicit Connection(const std::string& display);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    /// Connected, and the connection has not broken since.
    [[nodiscard]] bool ok() const;
    [[nodiscard]] xcb_connection_t* get() const { return conn_; }
    [[nodiscard]] xcb_window_t root() const { return root_; }
    [[nodiscard]] xcb_screen_t* screen() const { return screen_; }
    /// RandR 1.5 is there (monitors can be listed and made); asked once on connecting.
    [[nodiscard]] bool has_randr_monitors() const { return randr_monitors_; }
    /// Text of an atom; empty when the server does not know it.
    [[nodiscard]] std::string atom_name(xcb_atom_t atom) const;
    /// The atom of a name, created when missing; 0 on failure.
    [[nodiscard]] xcb_atom_t intern(const std::string& name, bool only_if_exists = false) const;

  private:
    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
    bool randr_monitors_ = false;
};

/// One RandR monitor.
struct Monitor {
    xcb_atom_t name = 0;
    std::string name_text;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t width_mm = 0;
    std::uint32_t height_mm = 0;
    bool primary = false;
    std::vector<xcb_randr_output_t> outputs;
};

/// The active monitors in the server's order.
[[nodiscard]] Result<std::vector<Monitor>, std::string> query_monitors(const Connection& connection);

/// The size of the root window (the framebuffer).
[[nodiscard]] std::optional<std::pair<std::uint32_t, std::uint32_t>> framebuffer_size(
    const Connection& connection);

}  // namespace quor::platform::x11
