// What the renderer's tests on the test display use: the renderer as a child process with its output
// lines, a socket server in place of the control app, and looks at the X server from outside.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common_brel/data/cli_args.hpp"

namespace tavrik_test {

using namespace std::chrono_literals;

/// Generous upper bound for things that happen "soon"; never a speed check.
inline constexpr auto patience = 30s;

/// One output line of the child, with the stream it came on.
struct OutputLine {
    bool is_stderr = false;
    std::string text;
};

/// quor_tavrik running as a child; killed (by its pid) if still running when this goes away.
class Renderer {
  public:
    /// Starts the program with `args` after the program name, serving its socket under `socket_root`.
    Renderer(const std::vector<std::string>& args, const std::string& socket_root);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Starts it as the control app does: "--", "--json" and the JSON of `cli`.
    static std::vector<std::string> control_app_args(const common_brel::CliArgs& cli);

    /// Index of the first line from `from` on that starts with `prefix`, waiting up to `wait`.
    std::optional<std::size_t> wait_line(const std::string& prefix, std::size_t from = 0,
                                         std::chrono::milliseconds wait = patience);
    /// Whether such a line came by now.
    bool has_line(const std::string& prefix);
    /// Every line so far, each prefixed with its stream, for failure messages.
    std::string transcript();
    std::vector<OutputLine> lines();

    /// Exit status after waiting up to `wait`; none while it still runs (or when it died by a signal).
    std::optional<int> wait_exit(std::chrono::milliseconds wait = patience);
    [[nodiscard]] pid_t pid() const { return pid_; }

  private:
    void read_stream(int fd, bool is_stderr);

    pid_t pid_ = -1;
    std::optional<int> status_;
    bool reaped_ = false;
    std::thread out_reader_;
    std::thread err_reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<OutputLine> lines_;
};

/// The control app's end of the socket, in a directory of its own.
class ControlServer {
  public:
    /// Listens with a queue of `backlog` connections waiting to be accepted.
    explicit ControlServer(int backlog = 4);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    /// The folder to give the renderer as its socket root.
    [[nodiscard]] const std::string& root() const { return root_; }
    /// Accepts the next connection; false when none came in time.
    bool accept(std::chrono::milliseconds wait = patience);
    /// Writes to the newest connection.
    void send(const std::string& bytes);
    /// Reads what arrives within `wait`, until `n` bytes are there.
    std::string receive(std::size_t n, std::chrono::milliseconds wait = patience);
    /// Bytes sent on the newest connection that the peer has not read yet.
    std::size_t unread();
    /// Shuts the writing direction of the newest connection, as the control app does for an older one.
    void shut_writing();
    /// Closes every accepted connection.
    void close_connections();
    /// Fills the listen queue with connections of its own, so that a connect waits as it does at a
    /// control app that has stopped accepting.
    void stall();
    /// Accepts and closes those connections, so that the queue moves again.
    void resume();

  private:
    std::string root_;
    int listener_ = -1;
    std::vector<int> connections_;
    std::vector<int> fillers_;
};

/// A rectangle of the root window.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

/// A pixel of a screenshot.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

/// A look at the X server from outside the renderer.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    [[nodiscard]] xcb_connection_t* connection() const { return c_; }
    [[nodiscard]] xcb_window_t root() const { return root_; }

    /// The RandR monitor of that name.
    std::optional<Rect> monitor(const std::string& name);
    /// The identifier the platform layer gives that display: its name atom.
    std::uint32_t display_id(const std::string& name);
    /// The desktop record the control app would send for that monitor.
    common_brel::RenderingWindow desktop(const std::string& name);

    /// The viewable top-level window with that title, waiting up to `wait`.
    std::optional<xcb_window_t> find_window(const std::string& title,
                                            std::chrono::milliseconds wait = patience);
    /// The window's rectangle in root coordinates.
    std::optional<Rect> geometry(xcb_window_t w);
    /// Whether the window is override-redirect or asks for no decorations (Motif hints).
    bool is_borderless(xcb_window_t w);
    /// Whether the window's state holds _NET_WM_STATE_ABOVE or it is override-redirect.
    bool is_above(xcb_window_t w);

    /// The pixels of a root rectangle, row by row.
    std::vector<Rgb> screenshot(const Rect& r);

    /// The pointer's position on the root window.
    std::pair<int, int> pointer();
    void move_pointer(int x, int y);
    /// A left click at the pointer held down for `hold`.
    void click(std::chrono::milliseconds hold);
    /// Presses or releases a pointer button (1 left, 2 middle, 3 right) at the pointer.
    void press(std::uint8_t button);
    void release(std::uint8_t button);
    /// Asks the window to close as a window manager does: WM_DELETE_WINDOW of WM_PROTOCOLS.
    void request_close(xcb_window_t w);
    /// The window that has the input focus, or the top-level window holding it.
    xcb_window_t focus();

    /// An override-redirect window over the rectangle painted in four quadrants: red top left, green top
    /// right, blue bottom left, yellow bottom right.
    xcb_window_t show_pattern(const Rect& r);
    void destroy(xcb_window_t w);

    /// Runs the project's test-display layout helper with these arguments.
    static void layout(const std::vector<std::string>& args);

  private:
    xcb_atom_t atom(const char* name);

    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    xcb_window_t root_ = 0;
};

}  // namespace tavrik_test
