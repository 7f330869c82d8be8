// The event tap on X11: XInput2 raw button events on the root window, which see every device and
// grab nothing, so every client still gets its click.
#include <xcb/xinput.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "platform/platform.hpp"
#include "x11_connection.hpp"
#include "x11_event_loop.hpp"

namespace quor::platform {

namespace {

/// X button numbers to the other-button numbering: 2 is the middle; 8 and up (back, forward, ...)
/// follow from 3. Left, right and the wheel steps (4 to 7) are not other buttons.
std::optional<std::uint8_t> other_button(std::uint32_t x_button) {
    if (x_button == 2) return 2;
    // Back, button 8, becomes 3 and button 9 becomes 4. The upper bound 260 becomes 255, the
    // largest value the result type holds.
    if (x_button >= 8 && x_button <= 255 + 5) return static_cast<std::uint8_t>(x_button - 5);
    return std::nullopt;
}

// Each `start` opens a fresh connection, and the event thread of `loop_` then passes the filtered
// events to the callback. `stop` undoes this, after which the tap can be started again.
class X11EventTap final : public EventTap {
  public:
    explicit X11EventTap(const X11Options& options) : options_(options) {}
    ~X11EventTap() override { stop(); }

    Result<void, TapError> start(OtherButtonCallback callback) override {
        // Judged by the running thread, so a `start` that failed halfway can be repeated; the next
        // one replaces its connection.
        if (loop_.running()) return Err{TapError{"event tap already started"}};
        connection_ = std::make_unique<x11::Connection>(options_.display);
        if (!connection_->ok()) return Err{TapError{"no connection to the X server"}};
        auto* c = connection_->get();
        const auto* ext = xcb_get_extension_data(c, &xcb_input_id);
        if (!ext || !ext->present) return Err{TapError{"the X server has no XInput extension"}};
        // The server hands out this number at run time, and `handle` needs it to tell XInput
        // events from those of other extensions.
        opcode_ = ext->major_opcode;
        // The client has to announce its version before using XInput 2. From 2.1 on, raw events
        // arrive even while another client holds a grab, hence the minimum.
        x11::Reply<xcb_input_xi_query_version_reply_t> v(
            xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        if (!v || v->major_version < 2 || (v->major_version == 2 && v->minor_version < 1))
            return Err{TapError{"the X server has no XInput 2.1"}};
        // The request expects the mask words directly behind the header, which this layout
        // provides; the 1 is the number of 32-bit words that follow.
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
               XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE};
        // Waits for the server's verdict, so a refused selection is reported here and not as a
        // stray event later.
        auto* err =
            xcb_request_check(c, xcb_input_xi_select_events_checked(c, connection_->root(), 1, &mask.head));
        if (err) {
            std::free(err);
            return Err{TapError{"selecting raw button events failed"}};
        }
        // Set before the thread starts, because `handle` reads it without a lock.
        callback_ = std::move(callback);
        if (!loop_.start(c, [this](xcb_generic_event_t* ev) { handle(ev); }))
            return Err{TapError{"the event thread could not be started"}};
        return {};
    }

    void stop() override {
        // The thread must be gone first: it uses both the callback and the connection released
        // below.
        loop_.stop();
        callback_ = nullptr;
        connection_.reset();
    }

  private:
    void handle(xcb_generic_event_t* ev) {
        // The top bit of the type marks events sent by another client and is masked off before
        // comparing.
        if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) return;
        const auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
        if (ge->extension != opcode_) return;
        if (ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS && ge->event_type != XCB_INPUT_RAW_BUTTON_RELEASE)
            return;
        // Press and release have the same layout, so one cast serves both; `detail` is the X
        // button number.
        const auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev);
        const auto button = other_button(raw->detail);
        if (!button) return;
        // Runs on the event thread, so a slow callback delays the events behind it.
        callback_(OtherButtonEvent{
            ge->event_type == XCB_INPUT_RAW_BUTTON_PRESS ? ButtonAction::Press : ButtonAction::Release,
            *button});
    }

    X11Options options_;
    std::unique_ptr<x11::Connection> connection_;
    std::uint8_t opcode_ = 0;
    OtherButtonCallback callback_;
    x11::EventLoop loop_;
};

}  // namespace

std::unique_ptr<EventTap> x11_event_tap(const X11Options& options) {
    return std::make_unique<X11EventTap>(options);
}

}  // namespace quor::platform
