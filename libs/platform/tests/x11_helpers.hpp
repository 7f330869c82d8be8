// Test helpers on the test display: a client of our own to paint windows, press buttons and keys
// with XTest and read the pointer, and a wait that gives up after a generous while.
#pragma once

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace quor::platform::testing {

/// Polls `done` until it holds or 20 seconds went by; the caller asserts on the answer.
inline bool eventually(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

/// Runs the test display's layout helper (add-output, remove-output, ...); true on success.
inline bool layout(const std::string& args) {
    return std::system((std::string(QUOR_TEST_DISPLAY_SCRIPT) + " " + args + " >/dev/null 2>&1").c_str()) ==
           0;
}

/// A plain X client.
class Client {
  public:
    Client() : c_(xcb_connect(nullptr, nullptr)) {
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        symbols_ = xcb_key_symbols_alloc(c_);
    }
    ~Client() {
        xcb_key_symbols_free(symbols_);
        xcb_disconnect(c_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_connection_t* get() const { return c_; }
    xcb_window_t root() const { return screen_->root; }

    /// Waits until the server has handled everything sent so far.
    void sync() const { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

    /// An override-redirect window (no window manager involved), mapped; `event_mask` as selected.
    xcb_window_t window(std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
                        std::uint32_t event_mask) {
        const xcb_window_t win = xcb_generate_id(c_);
        const std::uint32_t values[] = {screen_->black_pixel, 1, event_mask};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, win, screen_->root, x, y, w, h, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c_, win);
        sync();
        return win;
    }

    /// Fills a rectangle of the window with a 0xRRGGBB colour.
    void fill(xcb_window_t win, std::int16_t x, std::int16_t y, std::uint16_t w, std::uint16_t h,
              std::uint32_t rgb) {
        const xcb_gcontext_t gc = xcb_generate_id(c_);
        xcb_create_gc(c_, gc, win, XCB_GC_FOREGROUND, &rgb);
        const xcb_rectangle_t r{x, y, w, h};
        xcb_poly_fill_rectangle(c_, win, gc, 1, &r);
        xcb_free_gc(c_, gc);
        sync();
    }

    void destroy(xcb_window_t win) {
        xcb_destroy_window(c_, win);
        sync();
    }

    void move_pointer(std::int16_t x, std::int16_t y) {
        xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen_->root, x, y, XCB_NONE);
        sync();
    }
    void button(std::uint8_t number, bool press) {
        xcb_test_fake_input(c_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, number, XCB_CURRENT_TIME,
                            XCB_NONE, 0, 0, XCB_NONE);
        sync();
    }
    void key(xcb_keysym_t keysym, bool press) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, XCB_NONE);
        sync();
    }

    std::pair<int, int> pointer() const {
        auto* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, screen_->root), nullptr);
        std::pair<int, int> p{r ? r->root_x : -1, r ? r->root_y : -1};
        std::free(r);
        return p;
    }

    /// The framebuffer size.
    std::pair<int, int> framebuffer() const {
        auto* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, screen_->root), nullptr);
        std::pair<int, int> s{g ? g->width : -1, g ? g->height : -1};
        std::free(g);
        return s;
    }

  private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
    xcb_key_symbols_t* symbols_;
};

}  // namespace quor::platform::testing
