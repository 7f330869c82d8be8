// Synthetic pointer moves on X11 through XTest: absolute moves on the root window.
#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "platform/platform.hpp"
#include "x11_connection.hpp"

namespace quor::platform {

namespace {

// Rounds halves away from zero and clamps to the signed 16-bit range of the request's coordinates:
// -0.5 gives -1 and 40000.0 gives 32767. Infinities and NaN are turned away first, since lround
// has no defined result for them.
std::int16_t to_coordinate(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
}

class X11InputSimulator final : public InputSimulator {
  public:
    explicit X11InputSimulator(const X11Options& options) : options_(options) {}

    Result<void, SimulateError> move_pointer(double x, double y) override {
        std::lock_guard lock(mutex_);
        // Opened on the first move and replaced once broken, so a call that failed can be followed
        // by one that works. XTest is looked up again for each new connection, as it may lead to a
        // different server.
        if (!connection_ || !connection_->ok()) {
            connection_ = std::make_unique<x11::Connection>(options_.display);
            if (!connection_->ok()) return Err{SimulateError{}};
            const auto* ext = xcb_get_extension_data(connection_->get(), &xcb_test_id);
            has_xtest_ = ext && ext->present;
        }
        if (!has_xtest_ || !std::isfinite(x) || !std::isfinite(y)) return Err{SimulateError{}};
        // The checked request is waited for, so an X error becomes this call's result. The error
        // block belongs to the caller and is freed here.
        auto* c = connection_->get();
        // detail 0: absolute position on the given root.
        auto* err = xcb_request_check(
            c, xcb_test_fake_input_checked(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, connection_->root(),
                                           to_coordinate(x), to_coordinate(y), XCB_NONE));
        if (err) {
            std::free(err);
            return Err{SimulateError{}};
        }
        return {};
    }

  private:
    X11Options options_;
    // Held through the whole move, including the wait for the server.
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
    bool has_xtest_ = false;
};

}  // namespace

std::unique_ptr<InputSimulator> x11_input_simulator(const X11Options& options) {
    return std::make_unique<X11InputSimulator>(options);
}

}  // namespace quor::platform
