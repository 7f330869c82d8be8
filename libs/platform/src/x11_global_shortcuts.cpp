// Global shortcuts on X11: one key grab on the root window per lock-key state, so another client
// holding the combination makes registration fail; auto-repeat counts as one press.
#include <xcb/xcb_keysyms.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/platform.hpp"
#include "x11_connection.hpp"
#include "x11_event_loop.hpp"

namespace quor::platform {

namespace {

// Registration happens on the caller's thread, key events arrive on the thread of `loop_`, and
// `mutex_` guards the entries and the key table between them. Callbacks run on the event thread
// with `mutex_` held, so a callback must not register or unregister a shortcut itself.
class X11GlobalShortcuts final : public GlobalShortcuts {
  public:
    explicit X11GlobalShortcuts(const X11Options& options) : connection_(options.display) {
        // Without a connection the object stays empty: `symbols_` is null and each registration
        // reports the error.
        if (!connection_.ok()) return;
        symbols_ = xcb_key_symbols_alloc(connection_.get());
        // Worked out before the thread starts, because `process` and `lock_variants` read it and
        // it stays fixed from then on.
        num_lock_ = modifier_mask_of(0xff7f /* Num_Lock */);
        loop_.start(connection_.get(), [this](xcb_generic_event_t* ev) { handle(ev); });
    }

    ~X11GlobalShortcuts() override {
        // The thread ends first, so no event is handled while entries, key table and pending event
        // are released.
        loop_.stop();
        std::vector<KeyCombination> all;
        // The combinations are copied because `unregister_shortcut` erases from `entries_`, which
        // would upset a loop over it.
        for (const auto& e : entries_) all.push_back(e.combination);
        for (const auto& c : all) unregister_shortcut(c);
        if (symbols_) xcb_key_symbols_free(symbols_);
        std::free(pending_);
    }

    Result<void, ShortcutError> register_shortcut(KeyCombination combination,
                                                  ShortcutCallback callback) override {
        if (!connection_.ok() || !symbols_) return Err{ShortcutError{"no connection to the X server"}};
        std::lock_guard lock(mutex_);
        // Checked here because the server does not refuse a second grab of the same key by the
        // same client.
        if (find(combination)) return Err{ShortcutError{"key combination already registered"}};
        const auto keycodes = keycodes_of(combination.key);
        if (keycodes.empty()) return Err{ShortcutError{"the key is not on the keyboard"}};
        const std::uint16_t mods = x_modifiers(combination.modifiers);
        auto* c = connection_.get();
        // One grab per lock-key state, so the shortcut works with Caps Lock or Num Lock on.
        std::vector<xcb_void_cookie_t> cookies;
        // All requests go out before the first answer is awaited, which saves a round trip per
        // grab. One keycode with Num Lock mapped makes four grabs, two keycodes make eight.
        for (const auto code : keycodes)
            for (const auto locks : lock_variants())
                cookies.push_back(xcb_grab_key_checked(c, 1, connection_.root(),
                                                       static_cast<std::uint16_t>(mods | locks), code,
                                                       XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        bool failed = false;
        // Goes on after a failure so that each error is collected and freed.
        for (const auto cookie : cookies) {
            if (auto* err = xcb_request_check(c, cookie)) {
                failed = true;
                std::free(err);
            }
        }
        if (failed) {
            // Some grabs may have succeeded. Releasing the whole set is harmless to the other
            // program, since a client can give up only its own grabs.
            ungrab(keycodes, mods);
            return Err{ShortcutError{"key combination already taken by another program"}};
        }
        // A press that arrives between the grab and this line waits for `mutex_` in `process` and
        // then finds the entry.
        entries_.push_back(Entry{combination, keycodes, mods, std::move(callback), false});
        return {};
    }

    // An unknown combination is ignored. If the key is held down at this moment, no Released call
    // follows, because the entry is gone.
    void unregister_shortcut(KeyCombination combination) override {
        std::lock_guard lock(mutex_);
        const auto it = std::find_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& e) { return e.combination == combination; });
        if (it == entries_.end()) return;
        ungrab(it->keycodes, it->mods);
        entries_.erase(it);
    }

  private:
    // Keycodes are kept as they were at registration, so the release matches the grabs even if the
    // keyboard mapping has changed since. `mods` excludes the lock keys, and `down` is true from
    // the first press to the real release.
    struct Entry {
        KeyCombination combination;
        std::vector<xcb_keycode_t> keycodes;
        std::uint16_t mods = 0;
        ShortcutCallback callback;
        bool down = false;
    };

    Entry* find(KeyCombination combination) {
        for (auto& e : entries_)
            if (e.combination == combination) return &e;
        return nullptr;
    }

    // With Num Lock on bit 0x10 this gives 0, 0x02, 0x10 and 0x12. `register_shortcut` and
    // `ungrab` must use the same set, or grabs would be left behind.
    std::vector<std::uint16_t> lock_variants() const {
        std::vector<std::uint16_t> v{0, XCB_MOD_MASK_LOCK};
        if (num_lock_ && num_lock_ != XCB_MOD_MASK_LOCK) {
            v.push_back(num_lock_);
            v.push_back(static_cast<std::uint16_t>(num_lock_ | XCB_MOD_MASK_LOCK));
        }
        return v;
    }

    void ungrab(const std::vector<xcb_keycode_t>& keycodes, std::uint16_t mods) {
        auto* c = connection_.get();
        for (const auto code : keycodes)
            for (const auto locks : lock_variants())
                xcb_ungrab_key(c, code, connection_.root(), static_cast<std::uint16_t>(mods | locks));
        xcb_aux_sync();
    }

    // Requests are handled in order, so the reply to this cheap query shows that the server has
    // dealt with everything sent before it. The reply itself is not used.
    void xcb_aux_sync() {
        auto* c = connection_.get();
        x11::Reply<xcb_get_input_focus_reply_t> r(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Alt is taken as Mod1 and Super as Mod4, fixed bits, unlike Num Lock, whose bit is looked up.
    static std::uint16_t x_modifiers(Modifiers m) {
        const auto bits = static_cast<std::uint8_t>(m);
        std::uint16_t out = 0;
        if (bits & static_cast<std::uint8_t>(Modifiers::Shift)) out |= XCB_MOD_MASK_SHIFT;
        if (bits & static_cast<std::uint8_t>(Modifiers::Control)) out |= XCB_MOD_MASK_CONTROL;
        if (bits & static_cast<std::uint8_t>(Modifiers::Alt)) out |= XCB_MOD_MASK_1;
        if (bits & static_cast<std::uint8_t>(Modifiers::Super)) out |= XCB_MOD_MASK_4;
        return out;
    }

    std::vector<xcb_keycode_t> keycodes_of(char key) {
        // Latin-1 characters have keysyms equal to their codes, so 'a' is 0x61. The cast through
        // unsigned char keeps codes above 127 from turning into huge values.
        const auto keysym = static_cast<xcb_keysym_t>(static_cast<unsigned char>(key));
        std::vector<xcb_keycode_t> out;
        if (keysym == 0) return out;
        // One symbol may sit on several keys, and each gets its own grabs. The list ends with
        // XCB_NO_SYMBOL and belongs to the caller, who frees it.
        if (auto* codes = xcb_key_symbols_get_keycode(symbols_, keysym)) {
            for (auto* p = codes; *p != XCB_NO_SYMBOL; ++p) out.push_back(*p);
            std::free(codes);
        }
        return out;
    }

    // The modifier bit a key (Num Lock) is mapped to; 0 when it is mapped to none.
    std::uint16_t modifier_mask_of(xcb_keysym_t keysym) {
        const auto codes = [&] {
            std::vector<xcb_keycode_t> out;
            if (auto* p = xcb_key_symbols_get_keycode(symbols_, keysym)) {
                for (auto* q = p; *q != XCB_NO_SYMBOL; ++q) out.push_back(*q);
                std::free(p);
            }
            return out;
        }();
        auto* c = connection_.get();
        x11::Reply<xcb_get_modifier_mapping_reply_t> map(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        if (!map || codes.empty()) return 0;
        const auto* keys = xcb_get_modifier_mapping_keycodes(map.get());
        const int per = map->keycodes_per_modifier;
        // The mapping is eight rows of `per` keycodes, one row per modifier bit. With `per` 4, a
        // match at index 17 is in row 4 and gives 1 << 4, which is 0x10.
        for (int mod = 0; mod < 8; ++mod)
            for (int k = 0; k < per; ++k)
                if (std::find(codes.begin(), codes.end(), keys[mod * per + k]) != codes.end())
                    return static_cast<std::uint16_t>(1u << mod);
        return 0;
    }

    void handle(xcb_generic_event_t* ev) {
        process(ev);
        // An event read ahead while telling a repeat from a release.
        while (pending_) {
            auto* next = pending_;
            // Cleared before the call, since `process` may read ahead again and store a new event
            // here.
            pending_ = nullptr;
            process(next);
            std::free(next);
        }
    }

    void process(xcb_generic_event_t* ev) {
        const auto type = ev->response_type & 0x7f;
        if (type == XCB_MAPPING_NOTIFY) {
            // `keycodes_of` reads the same table on the registering thread.
            std::lock_guard lock(mutex_);
            xcb_refresh_keyboard_mapping(symbols_, reinterpret_cast<xcb_mapping_notify_event_t*>(ev));
            return;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        const auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        std::lock_guard lock(mutex_);
        const auto locks = static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | num_lock_);
        for (auto& e : entries_) {
            if (std::find(e.keycodes.begin(), e.keycodes.end(), key->detail) == e.keycodes.end()) continue;
            if (type == XCB_KEY_PRESS) {
                // Lock keys are removed, and 0xff drops the mouse button bits above the modifiers.
                // Control and Alt with Num Lock on arrive as 0x1c; without the locks 0x12 that
                // leaves 0x0c, the stored value.
                if ((key->state & ~locks & 0xff) != e.mods) continue;
                // Held down: the server's auto-repeat sends more presses; only the first counts.
                if (e.down) return;
                e.down = true;
                e.callback(ShortcutState::Pressed);
            } else {
                // Modifiers are not compared on release, because the user may let go of them
                // before the key; `down` tells which entry was pressed.
                if (!e.down) continue;
                // The entry stays down, and the press that belongs to this release has already
                // been taken off the queue, so the callback sees neither.
                if (is_repeat(key)) return;
                e.down = false;
                e.callback(ShortcutState::Released);
            }
            return;
        }
    }

    // Auto-repeat without detectable repeat sends a release and a press with the same time stamp;
    // such a release is not the end of the press.
    bool is_repeat(const xcb_key_press_event_t* release) {
        // Looks just at events already read from the socket and does not wait; with none queued
        // the release counts as real.
        auto* next = xcb_poll_for_queued_event(connection_.get());
        if (!next) return false;
        bool repeat = false;
        if ((next->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* press = reinterpret_cast<xcb_key_press_event_t*>(next);
            repeat = press->detail == release->detail && press->time == release->time;
        }
        // The event has left xcb's queue, so it would be lost if it were not kept for `handle`.
        if (!repeat)
            pending_ = next;  // handled after this one
        else
            std::free(next);
        return repeat;
    }

    // Declared first and thus destroyed last, after the loop that reads from it.
    x11::Connection connection_;
    xcb_key_symbols_t* symbols_ = nullptr;
    std::uint16_t num_lock_ = 0;
    std::mutex mutex_;
    std::vector<Entry> entries_;
    // Used by the event thread without a lock; the destructor touches it after that thread has
    // stopped.
    xcb_generic_event_t* pending_ = nullptr;
    x11::EventLoop loop_;
};

}  // namespace

// Returns an object even when the server cannot be reached; the failure is reported by
// `register_shortcut`.
std::unique_ptr<GlobalShortcuts> x11_global_shortcuts(const X11Options& options) {
    return std::make_unique<X11GlobalShortcuts>(options);
}

}  // namespace quor::platform
