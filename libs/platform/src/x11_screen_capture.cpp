// Screen capture on X11: the monitor's rectangle of the root window through MIT-SHM (plain
// GetImage when shared memory is not there), the XFixes cursor drawn in, pixman scaling, BGR out.
// DAMAGE tells which frames can be skipped: a monitor nothing drew on, under a cursor that did not
// move over it, is not grabbed again; and drawing on it is grabbed as soon as it is reported.
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/frame_ops.hpp"
#include "platform/platform.hpp"
#include "x11_connection.hpp"

namespace quor::platform {

namespace {

using Clock = std::chrono::steady_clock;

Result<std::vector<CaptureTarget>, CaptureError> targets_of(const x11::Connection& connection) {
    auto monitors = x11::query_monitors(connection);
    if (!monitors) return Err{CaptureError{monitors.error()}};
    std::vector<CaptureTarget> list;
    for (const auto& m : *monitors)
        // X11 has no points: one point is one pixel.
        list.push_back(CaptureTarget{CaptureTargetKind::Display, m.name, m.name_text, m.x, m.y,
                                     double(m.width), double(m.height), 1.0});
    return list;
}

/// A shared-memory segment attached to the X server.
class ShmSegment {
  public:
    ~ShmSegment() { release(); }

    /// Makes room for `bytes`; false when shared memory cannot be used.
    bool ensure(xcb_connection_t* c, std::size_t bytes) {
        if (data_ && bytes <= size_) return true;
        release();
        id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id_ < 0) return false;
        void* p = shmat(id_, nullptr, 0);
        if (p == reinterpret_cast<void*>(-1)) {
            shmctl(id_, IPC_RMID, nullptr);
            id_ = -1;
            return false;
        }
        data_ = static_cast<std::uint8_t*>(p);
        size_ = bytes;
        conn_ = c;
        seg_ = xcb_generate_id(c);
        auto* err = xcb_request_check(c, xcb_shm_attach_checked(c, seg_, static_cast<std::uint32_t>(id_), 0));
        // Marked for removal at once: it goes away with the last detach, even after a crash.
        shmctl(id_, IPC_RMID, nullptr);
        if (err) {
            std::free(err);
            seg_ = 0;
            release();
            return false;
        }
        return true;
    }

    void release() {
        if (conn_ && seg_) {
            xcb_shm_detach(conn_, seg_);
            xcb_flush(conn_);
        }
        if (data_) shmdt(data_);
        data_ = nullptr;
        size_ = 0;
        seg_ = 0;
        id_ = -1;
    }

    [[nodiscard]] std::uint8_t* data() const { return data_; }
    [[nodiscard]] xcb_shm_seg_t seg() const { return seg_; }

  private:
    xcb_connection_t* conn_ = nullptr;
    xcb_shm_seg_t seg_ = 0;
    int id_ = -1;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

class X11Capturer final : public Capturer {
  public:
    X11Capturer(const X11Options& options, const CaptureTarget& target, const CaptureOptions& capture)
        : connection_(options.display),
          id_(target.id),
          options_(capture),
          size_(capture_output_size(target, capture.resolution)),
          period_(std::chrono::duration_cast<Clock::duration>(
              std::chrono::duration<double>(1.0 / std::max<std::uint32_t>(capture.fps, 1)))) {}

    Result<void, CaptureError> start() override {
        if (!connection_.ok()) return Err{CaptureError{"no connection to the X server"}};
        if (!checked_) {
            if (auto r = check_server(); !r) return r;
            checked_ = true;
        }
        started_ = true;
        damaged_ = true;
        next_due_ = Clock::now();
        geometry_due_ = Clock::now();
        return {};
    }

    void stop() override { started_ = false; }

    FrameSize output_size() const override { return size_; }

    Result<BgrFrame, CaptureError> next_frame() override {
        BgrFrame frame;
        auto update = next_frame_into(frame);
        if (!update) return Err{std::move(update).error()};
        return frame;
    }

    Result<FrameUpdate, CaptureError> next_frame_into(BgrFrame& frame) override {
        if (!started_) return Err{CaptureError{"capture not started"}};
        if (!connection_.ok()) return Err{CaptureError{"the connection to the X server broke"}};
        const bool layout_changed = wait_for_look();
        const auto now = Clock::now();
        next_due_ = now + period_;

        if (auto r = refresh_geometry(now, layout_changed); !r) return Err{r.error()};
        if (size_.width == 0 || size_.height == 0) return Err{CaptureError{"the display has no pixels"}};
        const bool holds_frame = frame.width == size_.width && frame.height == size_.height &&
                                 frame.data.size() == std::size_t{size_.width} * size_.height * 3;
        if (holds_frame && use_damage_ && !layout_changed && !damaged_ && !cursor_moved_over()) {
            return FrameUpdate::Unchanged;
        }
        if (use_damage_ && damage_seen_) {
            // Cleared before the grab: whatever is drawn from here on is reported again.
            xcb_damage_subtract(connection_.get(), damage_, XCB_NONE, XCB_NONE);
            damage_seen_ = false;
        }
        damaged_ = false;
        last_grab_ = now;
        if (auto r = grab(frame); !r) return Err{std::move(r).error()};
        return FrameUpdate::New;
    }

  private:
    // Waits for the next look at the monitor: one period after the last, or sooner when DAMAGE reports
    // drawing on it (or the layout may have changed) and the last grab is a period ago, so a change
    // waits for its grab only, not for the rest of a period. The period still bounds the grab rate,
    // and the pointer, which DAMAGE does not report, is looked at once a period. Gives whether the
    // layout may have changed.
    bool wait_for_look() {
        if (!use_damage_) {
            std::this_thread::sleep_until(next_due_);
            return read_events();
        }
        auto* c = connection_.get();
        bool layout_changed = false;
        for (;;) {
            layout_changed = read_events() || layout_changed;
            const auto now = Clock::now();
            if (now >= next_due_ || !connection_.ok()) return layout_changed;
            auto until = next_due_;
            if (damaged_ || layout_changed) {
                const auto allowed = last_grab_ + period_;
                if (now >= allowed) return layout_changed;
                until = std::min(until, allowed);
            }
            xcb_flush(c);
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
            const timespec timeout{static_cast<time_t>(wait / 1'000'000'000),
                                   static_cast<long>(wait % 1'000'000'000)};
            pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
            (void)ppoll(&readable, 1, &timeout, nullptr);
        }
    }

    Result<void, CaptureError> check_server() {
        auto* c = connection_.get();
        // Frames are read as 32-bit pixels with blue in the lowest byte.
        const auto* setup = xcb_get_setup(c);
        bool format_ok = false;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == connection_.screen()->root_depth && it.data->bits_per_pixel == 32)
                format_ok = true;
        if (!format_ok || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST ||
            connection_.screen()->root_depth < 24)
            return Err{CaptureError{"the screen's pixel format is not 32-bit BGRA"}};
        const auto* shm = xcb_get_extension_data(c, &xcb_shm_id);
        use_shm_ = shm && shm->present;
        const auto* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            x11::Reply<xcb_xfixes_query_version_reply_t> v(
                xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 4, 0), nullptr));
            has_xfixes_ = v && v->major_version >= 1;
        }
        xcb_randr_select_input(c, connection_.root(), XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
        if (has_xfixes_) {
            xcb_xfixes_select_cursor_input(c, connection_.root(),
                                           XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
            xfixes_event_ = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
        }
        const auto* damage = xcb_get_extension_data(c, &xcb_damage_id);
        if (damage && damage->present) {
            x11::Reply<xcb_damage_query_version_reply_t> v(
                xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
            if (v) {
                damage_ = xcb_generate_id(c);
                xcb_damage_create(c, damage_, connection_.root(), XCB_DAMAGE_REPORT_LEVEL_DELTA_RECTANGLES);
                damage_event_ = damage->first_event;
                use_damage_ = true;
            }
        }
        xcb_flush(c);
        return {};
    }

    [[nodiscard]] bool overlaps_monitor(std::int32_t x, std::int32_t y, std::int32_t w,
                                        std::int32_t h) const {
        return x < x_ + static_cast<std::int32_t>(width_) && x + w > x_ &&
               y < y_ + static_cast<std::int32_t>(height_) && y + h > y_;
    }

    // Reads what the server reported since the last frame; true when the layout may have changed.
    bool read_events() {
        bool layout_changed = false;
        while (auto* ev = xcb_poll_for_event(connection_.get())) {
            const std::uint8_t type = ev->response_type & 0x7F;
            if (use_damage_ && type == damage_event_ + XCB_DAMAGE_NOTIFY) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
                damage_seen_ = true;
                if (overlaps_monitor(d->area.x, d->area.y, d->area.width, d->area.height)) damaged_ = true;
            } else if (has_xfixes_ && type == xfixes_event_ + XCB_XFIXES_CURSOR_NOTIFY) {
                cursor_shape_changed_ = true;
            } else {
                // RandR's screen change, or anything else the server sends: look at the layout again.
                layout_changed = layout_changed || type != 0;
            }
            std::free(ev);
        }
        return layout_changed;
    }

    // Whether the drawn-in cursor looks different on this monitor than in the last grab: it moved or
    // changed shape where it was or is now over the monitor.
    bool cursor_moved_over() {
        if (!(options_.show_cursor && has_xfixes_)) return false;
        auto* c = connection_.get();
        x11::Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(c, xcb_query_pointer(c, connection_.root()), nullptr));
        if (!pointer) return true;
        const bool moved = pointer->root_x != cursor_.x || pointer->root_y != cursor_.y;
        if (!moved && !cursor_shape_changed_) return false;
        const auto covers = [&](std::int32_t px, std::int32_t py) {
            return overlaps_monitor(px - cursor_.xhot, py - cursor_.yhot, cursor_.width, cursor_.height);
        };
        const bool visible_change = covers(cursor_.x, cursor_.y) || covers(pointer->root_x, pointer->root_y);
        if (!visible_change) {
            // Away from this monitor: remember where it is, so it counts as moved only when it comes back.
            cursor_.x = pointer->root_x;
            cursor_.y = pointer->root_y;
            cursor_shape_changed_ = false;
        }
        return visible_change;
    }

    // Looks the monitor up again after a layout change (and once a second, in case a change was
    // missed), so a moved display keeps being captured and a removed one fails.
    Result<void, CaptureError> refresh_geometry(Clock::time_point now, bool changed) {
        if (!changed && have_geometry_ && now < geometry_due_) return {};
        geometry_due_ = now + std::chrono::seconds(1);
        // The monitor list straight from the reply: no names asked for, nothing kept, so the
        // once-a-second look costs one reply and no allocation of ours.
        if (!connection_.has_randr_monitors())
            return Err{CaptureError{"the X server has no RandR 1.5 monitors"}};
        auto* c = connection_.get();
        x11::Reply<xcb_randr_get_monitors_reply_t> reply(
            xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, connection_.root(), 1), nullptr));
        if (!reply) return Err{CaptureError{"the monitor query failed"}};
        const xcb_randr_monitor_info_t* found = nullptr;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
             xcb_randr_monitor_info_next(&it))
            if (found == nullptr && it.data->name == id_) found = it.data;
        if (found == nullptr) {
            have_geometry_ = false;
            return Err{CaptureError{"display " + std::to_string(id_) + " is gone"}};
        }
        const std::int32_t x = found->x, y = found->y;
        const std::uint32_t width = found->width, height = found->height;
        if (x != x_ || y != y_ || width != width_ || height != height_) damaged_ = true;
        x_ = x;
        y_ = y;
        width_ = width;
        height_ = height;
        have_geometry_ = true;
        return {};
    }

    Result<void, CaptureError> grab(BgrFrame& frame) {
        auto* c = connection_.get();
        const std::size_t bytes = std::size_t{width_} * height_ * 4;
        const std::uint8_t* pixels = nullptr;
        x11::Reply<xcb_get_image_reply_t> plain;

        xcb_xfixes_get_cursor_image_cookie_t cursor_cookie{};
        const bool want_cursor = options_.show_cursor && has_xfixes_;
        if (use_shm_ && !shm_.ensure(c, bytes)) use_shm_ = false;
        xcb_generic_error_t* err = nullptr;
        if (use_shm_) {
            auto cookie = xcb_shm_get_image(c, connection_.root(), static_cast<std::int16_t>(x_),
                                            static_cast<std::int16_t>(y_), static_cast<std::uint16_t>(width_),
                                            static_cast<std::uint16_t>(height_), ~0u,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, shm_.seg(), 0);
            if (want_cursor) cursor_cookie = xcb_xfixes_get_cursor_image(c);
            x11::Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(c, cookie, &err));
            if (reply) pixels = shm_.data();
        } else {
            auto cookie =
                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_.root(), static_cast<std::int16_t>(x_),
                              static_cast<std::int16_t>(y_), static_cast<std::uint16_t>(width_),
                              static_cast<std::uint16_t>(height_), ~0u);
            if (want_cursor) cursor_cookie = xcb_xfixes_get_cursor_image(c);
            plain.reset(xcb_get_image_reply(c, cookie, &err));
            if (plain && static_cast<std::size_t>(xcb_get_image_data_length(plain.get())) >= bytes)
                pixels = xcb_get_image_data(plain.get());
        }
        x11::Reply<xcb_xfixes_get_cursor_image_reply_t> cursor;
        if (want_cursor) cursor.reset(xcb_xfixes_get_cursor_image_reply(c, cursor_cookie, nullptr));
        if (err) {
            std::free(err);
            // The rectangle may have left the framebuffer in a layout change: look again next time.
            have_geometry_ = false;
            return Err{CaptureError{"the screen grab failed"}};
        }
        if (!pixels) return Err{CaptureError{"the screen grab failed"}};

        std::uint8_t* work = const_cast<std::uint8_t*>(pixels);
        if (cursor) {
            cursor_ = {cursor->x, cursor->y, cursor->xhot, cursor->yhot, cursor->width, cursor->height};
            cursor_shape_changed_ = false;
            draw_cursor(work, std::size_t{width_} * 4, width_, height_,
                        xcb_xfixes_get_cursor_image_cursor_image(cursor.get()), cursor->width, cursor->height,
                        cursor->x - cursor->xhot - x_, cursor->y - cursor->yhot - y_);
        }

        frame.width = size_.width;
        frame.height = size_.height;
        // Same size as the last frame written into it: the buffer is reused as it is.
        frame.data.resize(std::size_t{size_.width} * size_.height * 3);
        // Same size, or only the odd last row or column cut: no scaling, just take the pixels.
        const bool crop_only = width_ >= size_.width && width_ - size_.width <= 1 &&
                               height_ >= size_.height && height_ - size_.height <= 1;
        if (crop_only) {
            bgra_to_bgr(work, std::size_t{width_} * 4, frame.data.data(), size_.width, size_.height);
        } else {
            scaled_.resize(std::size_t{size_.width} * size_.height * 4);
            if (!scale_bgra(work, std::size_t{width_} * 4, width_, height_, scaled_.data(), size_.width,
                            size_.height))
                return Err{CaptureError{"the frame could not be scaled"}};
            bgra_to_bgr(scaled_.data(), std::size_t{size_.width} * 4, frame.data.data(), size_.width,
                        size_.height);
        }
        return {};
    }

    /// The cursor as drawn into the last grab.
    struct DrawnCursor {
        std::int32_t x = INT32_MIN / 2;
        std::int32_t y = INT32_MIN / 2;
        std::int32_t xhot = 0;
        std::int32_t yhot = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
    };

    x11::Connection connection_;
    std::uint32_t id_;
    CaptureOptions options_;
    FrameSize size_;
    Clock::duration period_;
    bool checked_ = false;
    bool started_ = false;
    bool use_shm_ = false;
    bool has_xfixes_ = false;
    bool have_geometry_ = false;
    bool use_damage_ = false;
    xcb_damage_damage_t damage_ = 0;
    std::uint8_t damage_event_ = 0;
    std::uint8_t xfixes_event_ = 0;
    /// Something was drawn on this monitor since the last grab.
    bool damaged_ = true;
    /// Damage anywhere was reported since the last subtract.
    bool damage_seen_ = false;
    bool cursor_shape_changed_ = false;
    DrawnCursor cursor_;
    Clock::time_point next_due_{};
    Clock::time_point last_grab_{};
    Clock::time_point geometry_due_{};
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    ShmSegment shm_;
    std::vector<std::uint8_t> scaled_;
};

class X11ScreenCapture final : public ScreenCapture {
  public:
    explicit X11ScreenCapture(const X11Options& options) : options_(options) {}

    Result<std::vector<CaptureTarget>, CaptureError> targets() override {
        std::lock_guard lock(mutex_);
        if (!connection_ || !connection_->ok())
            connection_ = std::make_unique<x11::Connection>(options_.display);
        return targets_of(*connection_);
    }

    Result<std::unique_ptr<Capturer>, CaptureError> make_capturer(const CaptureTarget& target,
                                                                  const CaptureOptions& options) override {
        if (target.kind != CaptureTargetKind::Display) return Err{CaptureError{"not a display"}};
        auto list = targets();
        if (!list) return Err{list.error()};
        const auto it = std::find_if(list->begin(), list->end(),
                                     [&](const CaptureTarget& t) { return t.id == target.id; });
        if (it == list->end()) return Err{CaptureError{"no display " + std::to_string(target.id)}};
        std::unique_ptr<Capturer> capturer = std::make_unique<X11Capturer>(options_, *it, options);
        return capturer;
    }

  private:
    X11Options options_;
    std::mutex mutex_;
    std::unique_ptr<x11::Connection> connection_;
};

}  // namespace

std::unique_ptr<ScreenCapture> x11_screen_capture(const X11Options& options) {
    return std::make_unique<X11ScreenCapture>(options);
}

}  // namespace quor::platform
