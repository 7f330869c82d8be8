// The child process, the socket server and the X server looks of the renderer's display tests.
#include "tavrik_harness.hpp"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "common_brel/json.hpp"
#include "common_brel/local_socket.hpp"

// Spawns the renderer with piped output, plays the control app on a Unix socket, and watches and
// drives the X server over its own xcb connection. In Renderer, two reader threads turn the pipes
// into one shared line list guarded by a mutex, which the waiting methods search, while the exit
// state has no lock and belongs to the calling thread. ControlServer must be listening before a
// client can connect, and its traffic goes through the newest accepted connection. XServer mostly
// works in request and reply pairs, and its input and window methods end with a round trip so that
// their effect has reached the server when they return.
extern char** environ;

namespace tavrik_test {
namespace {

// Owns a reply that xcb allocated with malloc, so it is released with free. A null reply is held
// as an empty pointer, which callers test before use.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* p) {
    return Reply<T>(p, &std::free);
}

}  // namespace

// ---- Renderer ----

Renderer::Renderer(const std::vector<std::string>& args, const std::string& socket_root) {
    int out[2];
    int err[2];
    // Close-on-exec keeps these descriptors out of the child. The dup2 actions below make copies
    // as 1 and 2 without that flag, so the child holds only the copies.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);

    std::vector<std::string> argv_text = {QUOR_TAVRIK_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv_text, so they are gathered only once that
    // vector is complete; a later insertion could move the strings. The null entry ends the array.
    std::vector<char*> argv;
    for (auto& a : argv_text) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e != nullptr; ++e) {
        // The 19 characters include the equals sign, so only this exact variable is dropped and
        // longer names with the same beginning stay. Dropping it first leaves the child one value,
        // the one appended below.
        if (std::strncmp(*e, "QUOR_RUN_USER_ROOT=", 19) != 0) {
            env_text.emplace_back(*e);
        }
    }
    env_text.push_back("QUOR_RUN_USER_ROOT=" + socket_root);
    std::vector<char*> envp;
    for (auto& e : env_text) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // posix_spawn returns its error number instead of setting errno. The parent closes its write
    // ends on both outcomes, because a reader gets end of file only when no write end remains
    // open.
    const int rc = ::posix_spawn(&pid_, QUOR_TAVRIK_PATH, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("cannot start quor_tavrik");
    }
    // The threads start only after a successful spawn, so the throw above never meets a running
    // thread. Each one takes over its read end and closes it when the stream ends.
    out_reader_ = std::thread([this, fd = out[0]] { read_stream(fd, false); });
    err_reader_ = std::thread([this, fd = err[0]] { read_stream(fd, true); });
}

Renderer::~Renderer() {
    // A zero wait polls once and reaps a child that has already ended. The extra test of reaped_
    // matters for a child that died by a signal: it gives no status, yet its pid must not be
    // killed or waited for again.
    if (!wait_exit(0ms).has_value() && !reaped_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
    }
    // Joining comes after the child's end, since the readers leave their loops when the pipes
    // close. The members they use must outlive them.
    out_reader_.join();
    err_reader_.join();
}

std::vector<std::string> Renderer::control_app_args(const common_brel::CliArgs& cli) {
    return {"--", "--json", common_brel::to_json(cli)};
}

// Runs on a reader thread, once per stream. Text is recorded only when its newline arrives, so an
// unfinished last piece does not become a line.
void Renderer::read_stream(int fd, bool is_stderr) {
    std::string pending;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        // A read may end in mid-line or hold several lines. With "ab\ncd" the loop records "ab"
        // and keeps "cd" until a later read completes it.
        pending.append(buf, static_cast<std::size_t>(n));
        std::size_t nl = 0;
        while ((nl = pending.find('\n')) != std::string::npos) {
            {
                const std::lock_guard lock(mutex_);
                // Both threads append here, so the order between stdout and stderr is the order in
                // which the readers took the lock, not necessarily that of the child's writes.
                lines_.push_back({is_stderr, pending.substr(0, nl)});
            }
            changed_.notify_all();
            pending.erase(0, nl + 1);
        }
    }
    ::close(fd);
}

std::optional<std::size_t> Renderer::wait_line(const std::string& prefix, std::size_t from,
                                               std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    std::optional<std::size_t> found;
    // The search runs under the lock, once before any waiting and again after each wake-up, so a
    // line that is already there returns at once. A start index past the end simply waits for more
    // lines; passing the last hit plus one finds the next match.
    changed_.wait_for(lock, wait, [&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i].text.rfind(prefix, 0) == 0) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool Renderer::has_line(const std::string& prefix) {
    return wait_line(prefix, 0, 0ms).has_value();
}

std::vector<OutputLine> Renderer::lines() {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::string Renderer::transcript() {
    std::string out;
    // Works on the copy that lines() returns, so the readers are not held up while the text is
    // built.
    for (const auto& l : lines()) {
        out += (l.is_stderr ? "[stderr] " : "[stdout] ") + l.text + "\n";
    }
    return out;
}

std::optional<int> Renderer::wait_exit(std::chrono::milliseconds wait) {
    // A pid can be reaped only once, so later calls answer from the stored result.
    if (reaped_) {
        return status_;
    }
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int status = 0;
        // WNOHANG makes this return 0 while the child runs. The deadline is checked after the
        // call, so even a zero wait looks once.
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            // A death by signal leaves status_ empty although reaped_ is set, so an empty result
            // alone does not mean that the child is running.
            if (WIFEXITED(status)) {
                status_ = WEXITSTATUS(status);
            }
            return status_;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// ---- ControlServer ----

ControlServer::ControlServer(int backlog) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quor_tavrik_it_XXXXXX";
    root_ = ::mkdtemp(pattern);
    const std::string path = root_ + "/quorveldra.sock";
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address was zeroed and at most its size minus one is copied, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, backlog) != 0) {
        throw std::runtime_error("cannot serve " + path);
    }
}

ControlServer::~ControlServer() {
    close_connections();
    for (const int fd : fillers_) {
        ::close(fd);
    }
    ::close(listener_);
    // Closing a bound Unix socket leaves its file behind, so the directory is removed with its
    // contents.
    std::filesystem::remove_all(root_);
}

bool ControlServer::accept(std::chrono::milliseconds wait) {
    pollfd p{listener_, POLLIN, 0};
    // The listener is a blocking socket, so poll is what bounds the wait before accept4.
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) {
        return false;
    }
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The newest connection is at the back, which is where the sending, reading and shutdown
    // methods look.
    connections_.push_back(fd);
    return true;
}

void ControlServer::send(const std::string& bytes) {
    if (connections_.empty()) {
        throw std::runtime_error("no connection");
    }
    if (!common_brel::write_all(connections_.back(), bytes)) {
        throw std::runtime_error("send failed");
    }
}

// One deadline covers all the reads. The result is shorter than n, possibly empty, on a timeout,
// at end of file, on an error or without a connection, so callers must check its size.
std::string ControlServer::receive(std::size_t n, std::chrono::milliseconds wait) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (out.size() < n && !connections_.empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd p{connections_.back(), POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char buf[1024];
        // The cap leaves bytes beyond n for the next call. For n = 1500, a full first read takes
        // 1024 bytes and the next asks for at most 476.
        const ssize_t r = ::read(connections_.back(), buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0) {
            break;
        }
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

std::size_t ControlServer::unread() {
    int queued = 0;
    // Asks the sending socket for its output queue. A result of 0 also stands for no connection or
    // a failed query.
    if (connections_.empty() || ::ioctl(connections_.back(), SIOCOUTQ, &queued) != 0) {
        return 0;
    }
    return static_cast<std::size_t>(queued);
}

void ControlServer::shut_writing() {
    // The peer sees end of file after the data already sent, while this side can still receive.
    // The descriptor stays in the list and is closed later.
    if (!connections_.empty()) {
        ::shutdown(connections_.back(), SHUT_WR);
    }
}

void ControlServer::close_connections() {
    for (const int fd : connections_) {
        ::close(fd);
    }
    // Emptying the list keeps the destructor from closing the same descriptors again.
    connections_.clear();
}

void ControlServer::stall() {
    const auto addr = common_brel::unix_address(root_ + "/quorveldra.sock").value();
    for (;;) {
        // Non-blocking, so that connect fails on a full queue instead of hanging here. The sockets
        // that did connect stay open in fillers_ and keep their places.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            break;  // EAGAIN: the queue is full
        }
        fillers_.push_back(fd);
    }
}

void ControlServer::resume() {
    // Takes one queued connection per filler. Calling accept() between stall() and this would use
    // one up, and the blocking accept4 could then wait for a connection that does not come.
    for (std::size_t i = 0; i < fillers_.size(); ++i) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    for (const int fd : fillers_) {
        ::close(fd);
    }
    fillers_.clear();
}

// ---- XServer ----

XServer::XServer() {
    c_ = xcb_connect(nullptr, nullptr);
    // xcb_connect does not report failure with a null pointer; the error has to be read from the
    // connection.
    if (xcb_connection_has_error(c_) != 0) {
        throw std::runtime_error("no X server");
    }
    // Takes the first screen of the setup data. That data belongs to the connection, so screen_ is
    // valid until the disconnect and must not be freed.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen_->root;
}

XServer::~XServer() {
    xcb_disconnect(c_);
}

xcb_atom_t XServer::atom(const char* name) {
    // The 0 asks the server to create a missing atom, so an unknown name still gets a number.
    // XCB_ATOM_NONE comes back only when there is no reply.
    auto r = reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::optional<Rect> XServer::monitor(const std::string& name) {
    // The last argument, 1, limits the list to active monitors. Their names are atoms, so the loop
    // compares numbers and not text.
    auto r = reply(xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
    if (!r) {
        return std::nullopt;
    }
    const xcb_atom_t wanted = atom(name.c_str());
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem != 0;
         xcb_randr_monitor_info_next(&it)) {
        if (it.data->name == wanted) {
            return Rect{it.data->x, it.data->y, it.data->width, it.data->height};
        }
    }
    return std::nullopt;
}

std::uint32_t XServer::display_id(const std::string& name) {
    return atom(name.c_str());
}

common_brel::RenderingWindow XServer::desktop(const std::string& name) {
    // An unknown monitor raises no error here; the record then has zero size at position 0,0.
    const Rect r = monitor(name).value_or(Rect{});
    common_brel::RenderingWindow w;
    w.id = display_id(name);
    w.name = "Display " + std::to_string(w.id);
    w.monitor_handle_name = name;
    w.friendly_name = "Unknown Display " + std::to_string(w.id);
    w.x = r.x;
    w.y = r.y;
    w.width = static_cast<std::uint32_t>(r.width);
    w.height = static_cast<std::uint32_t>(r.height);
    w.frequency = 60.0F;
    // Primary is judged by position alone: a monitor at 0,0 is primary, one at 1920,0 is not.
    w.is_primary = r.x == 0 && r.y == 0;
    return w;
}

std::optional<xcb_window_t> XServer::find_window(const std::string& title, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    const xcb_atom_t net_wm_name = atom("_NET_WM_NAME");
    const xcb_atom_t utf8 = atom("UTF8_STRING");
    for (;;) {
        // Top-level windows, and one level below in case a window manager reparented them.
        std::vector<xcb_window_t> candidates;
        auto tree = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
        if (tree) {
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                candidates.push_back(kids[i]);
                // Windows can vanish between two requests, so a missing reply here or below skips
                // that window and the search goes on.
                auto sub = reply(xcb_query_tree_reply(c_, xcb_query_tree(c_, kids[i]), nullptr));
                if (sub) {
                    const xcb_window_t* k2 = xcb_query_tree_children(sub.get());
                    candidates.insert(candidates.end(), k2, k2 + xcb_query_tree_children_length(sub.get()));
                }
            }
        }
        // Each parent comes just before its children, and the server lists siblings from the
        // bottom of the stack up. The first match wins.
        for (const xcb_window_t w : candidates) {
            auto attrs =
                reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
            if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE) {
                continue;
            }
            // Tries the UTF-8 title first, then the older WM_NAME. A property of another type
            // yields no value bytes and is passed over.
            for (const auto& [prop, type] :
                 {std::pair{net_wm_name, utf8},
                  std::pair{xcb_atom_t{XCB_ATOM_WM_NAME}, xcb_atom_t{XCB_ATOM_STRING}}}) {
                auto p = reply(
                    xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, prop, type, 0, 256), nullptr));
                if (p && xcb_get_property_value_length(p.get()) > 0) {
                    const std::string value(static_cast<const char*>(xcb_get_property_value(p.get())),
                                            static_cast<std::size_t>(xcb_get_property_value_length(p.get())));
                    if (value == title) {
                        return w;
                    }
                }
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(100ms);
    }
}

std::optional<Rect> XServer::geometry(xcb_window_t w) {
    auto g = reply(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
    // A window's own position is relative to its parent, which may be a window manager's frame.
    // Translating its corner 0,0 gives root coordinates.
    auto t =
        reply(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
    if (!g || !t) {
        return std::nullopt;
    }
    return Rect{t->dst_x, t->dst_y, g->width, g->height};
}

bool XServer::is_borderless(xcb_window_t w) {
    auto attrs = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    // A window manager does not decorate override-redirect windows, so the hints need no look.
    if (attrs && attrs->override_redirect != 0) {
        return true;
    }
    const xcb_atom_t motif = atom("_MOTIF_WM_HINTS");
    auto p = reply(xcb_get_property_reply(
        c_, xcb_get_property(c_, 0, w, motif, XCB_GET_PROPERTY_TYPE_ANY, 0, 5), nullptr));
    // Reading v[2] needs three 32-bit values, hence 12 bytes. Values starting 2, 0, 0 count as
    // borderless; 2, 0, 1 do not.
    if (!p || xcb_get_property_value_length(p.get()) < 12) {
        return false;
    }
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
    // flags bit 1: decorations given; decorations 0: none.
    return (v[0] & 2U) != 0 && v[2] == 0;
}

bool XServer::is_above(xcb_window_t w) {
    auto attrs = reply(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
    if (attrs && attrs->override_redirect != 0) {
        return true;
    }
    const xcb_atom_t state = atom("_NET_WM_STATE");
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t stays = atom("_NET_WM_STATE_STAYS_ON_TOP");
    auto p =
        reply(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, state, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!p) {
        return false;
    }
    const auto* v = static_cast<const xcb_atom_t*>(xcb_get_property_value(p.get()));
    // The length is in bytes and an atom takes four, so 8 bytes make two atoms. An absent property
    // gives 0 and the loop does not run.
    const int n = xcb_get_property_value_length(p.get()) / 4;
    for (int i = 0; i < n; ++i) {
        if (v[i] == above || v[i] == stays) {
            return true;
        }
    }
    return false;
}

// Returns an empty vector on failure, for instance when the rectangle reaches outside the root
// window, so callers should check the size before indexing.
std::vector<Rgb> XServer::screenshot(const Rect& r) {
    auto img = reply(xcb_get_image_reply(
        c_,
        xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                      static_cast<std::uint16_t>(r.height), ~0U),
        nullptr));
    std::vector<Rgb> out;
    if (!img) {
        return out;
    }
    const std::uint8_t* data = xcb_get_image_data(img.get());
    const std::size_t n = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height);
    // The loop below reads four bytes per pixel, so a shorter image, as from a shallower pixel
    // format, is turned away here.
    if (static_cast<std::size_t>(xcb_get_image_data_length(img.get())) < n * 4) {
        return out;
    }
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The bytes of a pixel lie as blue, green, red and one unused. Red, 0xFF0000, is stored as
        // 00 00 FF and becomes 255, 0, 0.
        out.push_back({data[i * 4 + 2], data[i * 4 + 1], data[i * 4]});
    }
    return out;
}

std::pair<int, int> XServer::pointer() {
    auto p = reply(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, root_), nullptr));
    // The pair -1, -1 marks a missing reply.
    return p ? std::pair{int{p->root_x}, int{p->root_y}} : std::pair{-1, -1};
}

void XServer::move_pointer(int x, int y) {
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<std::int16_t>(x),
                        static_cast<std::int16_t>(y), 0);
    // The focus itself is not wanted. Waiting for this reply sends the buffered requests and
    // returns only after the server has handled them.
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void XServer::click(std::chrono::milliseconds hold) {
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    // Without the flush the press could stay in the output buffer during the sleep and arrive
    // together with the release.
    xcb_flush(c_);
    std::this_thread::sleep_for(hold);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void XServer::press(std::uint8_t button) {
    // The button stays down on the server until release() is called with the same number.
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void XServer::release(std::uint8_t button) {
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void XServer::request_close(xcb_window_t w) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the event goes to the client that created the window. It is only a
    // request, so the window may still exist when this returns.
    xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

xcb_window_t XServer::focus() {
    auto f = reply(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return f ? f->focus : XCB_NONE;
}

xcb_window_t XServer::show_pattern(const Rect& r) {
    const auto w16 = static_cast<std::uint16_t>(r.width);
    const auto h16 = static_cast<std::uint16_t>(r.height);
    const xcb_pixmap_t pixmap = xcb_generate_id(c_);
    xcb_create_pixmap(c_, screen_->root_depth, pixmap, root_, w16, h16);
    const xcb_gcontext_t gc = xcb_generate_id(c_);
    xcb_create_gc(c_, gc, pixmap, 0, nullptr);
    // Halves round down and the right and bottom parts take the rest, so odd sizes leave no gap: a
    // width of 101 splits into 50 and 51.
    const std::uint16_t hw = w16 / 2;
    const std::uint16_t hh = h16 / 2;
    const struct {
        std::uint32_t colour;
        xcb_rectangle_t rect;
    } quadrants[] = {
        {0xFF0000, {0, 0, hw, hh}},
        {0x00FF00, {static_cast<std::int16_t>(hw), 0, static_cast<std::uint16_t>(w16 - hw), hh}},
        {0x0000FF, {0, static_cast<std::int16_t>(hh), hw, static_cast<std::uint16_t>(h16 - hh)}},
        {0xFFFF00,
         {static_cast<std::int16_t>(hw), static_cast<std::int16_t>(hh), static_cast<std::uint16_t>(w16 - hw),
          static_cast<std::uint16_t>(h16 - hh)}},
    };
    for (const auto& q : quadrants) {
        xcb_change_gc(c_, gc, XCB_GC_FOREGROUND, &q.colour);
        xcb_poly_fill_rectangle(c_, pixmap, gc, 1, &q.rect);
    }
    const xcb_window_t w = xcb_generate_id(c_);
    // The values must follow the order of their mask bits, background pixmap before
    // override-redirect.
    const std::uint32_t values[] = {pixmap, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, static_cast<std::int16_t>(r.x),
                      static_cast<std::int16_t>(r.y), w16, h16, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    // The pattern is the window's background, so the server repaints it without any event handling
    // here.
    xcb_map_window(c_, w);
    xcb_free_gc(c_, gc);
    // The server keeps the pixmap's contents for as long as the window uses them, so the
    // identifier can be freed already.
    xcb_free_pixmap(c_, pixmap);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    return w;
}

void XServer::destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

void XServer::layout(const std::vector<std::string>& args) {
    std::string cmd = std::string(QUOR_TEST_DISPLAY_SCRIPT);
    for (const auto& a : args) {
        // The quotes make the shell pass an argument with spaces as one word.
        cmd += " '" + a + "'";
    }
    cmd += " >/dev/null 2>&1";
    // Waits for the script to end. Its output is discarded, so the command in the exception is the
    // only trace of a failure.
    if (std::system(cmd.c_str()) != 0) {
        throw std::runtime_error("layout change failed: " + cmd);
    }
}

}  // namespace tavrik_test
