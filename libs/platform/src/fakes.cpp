// In-memory stand-ins of every facility, for the unit tests of the libraries above this one.
#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "platform/event_tap.hpp"
#include "platform/global_shortcut.hpp"
#include "platform/input_simulator.hpp"
#include "platform/opener.hpp"
#include "platform/screen_capture.hpp"
#include "platform/virtual_displays.hpp"

namespace quor::platform {

// Answers every facility from plain members that a test sets beforehand and reads afterwards; a
// refused call returns before anything is recorded. Capture is the threaded part: the fake and its
// capturers share this block, and the mutex guards all of it. Setting a frame failure starts a new
// generation, a started capturer stamps that generation on its entry when a frame fails, and the
// waiter sleeps until all the stamps are current. The event tap locks a mutex of its own, while
// the shortcut, display, pointer and opener fakes take no lock.
struct FakeScreenCapture::Frames {
    std::mutex mutex;
    // Signalled when a stamp is written or an entry is erased, the two changes that can end a
    // wait.
    std::condition_variable failed;
    std::optional<std::string> failure;
    /// Counts the calls of `set_frame_failure`.
    std::uint64_t generation = 0;
    /// Each started capturer, with the generation in which it last failed a frame.
    std::map<const Capturer*, std::uint64_t> started;
};

namespace {

// Its address is its key in the shared map. The shared pointer keeps that map valid even if the
// fake is destroyed first.
class FakeCapturer final : public Capturer {
  public:
    FakeCapturer(FrameSize size, std::shared_ptr<FakeScreenCapture::Frames> frames)
        : size_(size), frames_(std::move(frames)) {}
    // Erases the entry, so the waiter never waits for a dead capturer and a later object at the
    // same address starts without an old stamp.
    ~FakeCapturer() override { stop(); }

    Result<void, CaptureError> start() override {
        const std::lock_guard lock(frames_->mutex);
        // `emplace` leaves an existing entry alone, so starting twice keeps the stamp. A new entry
        // gets 0: after one `set_frame_failure` the generation is 1, so this capturer counts as
        // outstanding until it fails a frame.
        frames_->started.emplace(this, 0);
        return {};
    }
    void stop() override {
        {
            const std::lock_guard lock(frames_->mutex);
            frames_->started.erase(this);
        }
        // Removing the last outstanding capturer can satisfy the waiter, which would otherwise
        // sleep until its timeout. The lock is already released, so the woken thread can take it
        // at once.
        frames_->failed.notify_all();
    }
    FrameSize output_size() const override { return size_; }
    Result<BgrFrame, CaptureError> next_frame() override {
        {
            std::unique_lock lock(frames_->mutex);
            const auto self = frames_->started.find(this);
            // Checked before the started test, so a capturer that was never started also reports
            // this message, but it has no entry to stamp.
            if (frames_->failure) {
                // Copied while locked, because another thread may replace the message as soon as
                // the lock is gone.
                CaptureError error{*frames_->failure};
                if (self != frames_->started.end()) self->second = frames_->generation;
                lock.unlock();
                frames_->failed.notify_all();
                return Err{std::move(error)};
            }
            if (self == frames_->started.end()) return Err{CaptureError{"capture not started"}};
        }
        // A solid colour that changes with every frame, so tests can tell frames apart.
        const auto n = static_cast<std::uint8_t>(count_++);
        // Built outside the lock, since the size and the counter belong to this capturer alone.
        BgrFrame frame{size_.width, size_.height, {}};
        frame.data.resize(std::size_t{size_.width} * size_.height * 3);
        for (std::size_t i = 0; i < frame.data.size(); i += 3) {
            frame.data[i] = n;
            // The casts wrap: frame 0 is 0, 1, 2 and frame 255 is 255, 0, 1. Colours repeat after
            // 256 frames.
            frame.data[i + 1] = static_cast<std::uint8_t>(n + 1);
            frame.data[i + 2] = static_cast<std::uint8_t>(n + 2);
        }
        return frame;
    }

  private:
    FrameSize size_;
    std::shared_ptr<FakeScreenCapture::Frames> frames_;
    unsigned count_ = 0;
};

/// A capturer whose stream never starts.
class StartFailingCapturer final : public Capturer {
  public:
    StartFailingCapturer(FrameSize size, std::string message) : size_(size), message_(std::move(message)) {}
    // Never enters the shared map, so `wait_for_failed_frames` does not wait for it.
    Result<void, CaptureError> start() override { return Err{CaptureError{message_}}; }
    void stop() override {}
    FrameSize output_size() const override { return size_; }
    Result<BgrFrame, CaptureError> next_frame() override { return Err{CaptureError{"capture not started"}}; }

  private:
    FrameSize size_;
    std::string message_;
};

}  // namespace

FakeScreenCapture::FakeScreenCapture() : frames_(std::make_shared<Frames>()) {}

void FakeScreenCapture::set_frame_failure(std::optional<std::string> message) {
    // Message and generation change under one lock, so a frame cannot fail with the old message
    // and be stamped with the new generation.
    const std::lock_guard lock(frames_->mutex);
    frames_->failure = std::move(message);
    // Makes every earlier stamp stale: a capturer stamped 1 no longer counts once this reaches 2.
    // This also happens when the failure is cleared.
    ++frames_->generation;
}

bool FakeScreenCapture::wait_for_failed_frames(std::chrono::milliseconds timeout) {
    std::unique_lock lock(frames_->mutex);
    // With no started capturer the condition holds at once and the answer is true. On timeout the
    // condition is tested a last time and that result is returned.
    return frames_->failed.wait_for(lock, timeout, [this] {
        return std::all_of(frames_->started.begin(), frames_->started.end(),
                           [this](const auto& entry) { return entry.second == frames_->generation; });
    });
}

Result<std::vector<CaptureTarget>, CaptureError> FakeScreenCapture::targets() {
    if (failure) return Err{CaptureError{*failure}};
    return list;
}

Result<std::unique_ptr<Capturer>, CaptureError> FakeScreenCapture::make_capturer(
    const CaptureTarget& target, const CaptureOptions& options) {
    if (failure) return Err{CaptureError{*failure}};
    if (target.kind != CaptureTargetKind::Display) return Err{CaptureError{"not a display"}};
    // Only kind and identifier are matched; the output size below comes from the caller's
    // `target`, not from the list entry.
    const bool known = std::any_of(list.begin(), list.end(), [&](const CaptureTarget& t) {
        return t.kind == CaptureTargetKind::Display && t.id == target.id;
    });
    if (!known) return Err{CaptureError{"no display " + std::to_string(target.id)}};
    // The message is copied into the capturer, so changing `start_failure` later does not affect
    // it.
    if (start_failure)
        return std::unique_ptr<Capturer>(std::make_unique<StartFailingCapturer>(
            capture_output_size(target, options.resolution), *start_failure));
    std::unique_ptr<Capturer> capturer =
        std::make_unique<FakeCapturer>(capture_output_size(target, options.resolution), frames_);
    return capturer;
}

Result<void, SimulateError> FakeInputSimulator::move_pointer(double x, double y) {
    if (fail) return Err{SimulateError{}};
    moves.emplace_back(x, y);
    return {};
}

Result<void, TapError> FakeEventTap::start(OtherButtonCallback callback) {
    std::lock_guard lock(mutex_);
    if (failure) return Err{TapError{*failure}};
    // A second start is refused and keeps the first callback; `stop` must come in between.
    if (callback_) return Err{TapError{"event tap already started"}};
    callback_ = std::move(callback);
    return {};
}

void FakeEventTap::stop() {
    std::lock_guard lock(mutex_);
    callback_ = nullptr;
}

bool FakeEventTap::running() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(callback_);
}

void FakeEventTap::deliver(OtherButtonEvent event) {
    std::lock_guard lock(mutex_);
    // Runs under the lock, so a `stop` on another thread waits for a running callback, and none
    // runs once it has returned.
    if (callback_) callback_(event);
}

Result<void, ShortcutError> FakeGlobalShortcuts::register_shortcut(KeyCombination combination,
                                                                   ShortcutCallback callback) {
    // Keeps combinations unique in `entries_`, which lets `trigger` stop at its first match.
    if (std::find(taken.begin(), taken.end(), combination) != taken.end() || registered(combination))
        return Err{ShortcutError{"key combination already taken"}};
    entries_.emplace_back(combination, std::move(callback));
    return {};
}

void FakeGlobalShortcuts::unregister_shortcut(KeyCombination combination) {
    std::erase_if(entries_, [&](const auto& e) { return e.first == combination; });
}

bool FakeGlobalShortcuts::registered(KeyCombination combination) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const auto& e) { return e.first == combination; });
}

bool FakeGlobalShortcuts::trigger(KeyCombination combination, ShortcutState state) {
    for (auto& [c, callback] : entries_) {
        if (c == combination) {
            // Calls the stored object in place, so a callback must not unregister its own
            // combination: that would destroy it while it runs.
            callback(state);
            return true;
        }
    }
    return false;
}

std::optional<std::uint32_t> FakeVirtualDisplays::create(const VirtualDisplaySpec& spec) {
    if (refuse) return std::nullopt;
    // Removed entries stay in the list, so identifiers are not reused: create gives 1000, and
    // after its removal the next create gives 1001.
    const auto id = first_id + static_cast<std::uint32_t>(entries.size());
    entries.push_back(Entry{id, spec, false});
    return id;
}

void FakeVirtualDisplays::remove(std::uint32_t id) {
    for (auto& e : entries)
        if (e.id == id) e.removed = true;
}

Result<void, OpenError> FakeOpener::open_web_address(std::string_view address) {
    if (!is_openable_web_address(address)) return Err{OpenError{"not an http or https address"}};
    if (fail) return Err{OpenError{"open failed"}};
    opened.emplace_back(address);
    return {};
}

Result<void, OpenError> FakeOpener::open_display_settings() {
    if (fail) return Err{OpenError{"no display settings tool installed"}};
    ++display_settings_opened;
    return {};
}

}  // namespace quor::platform
