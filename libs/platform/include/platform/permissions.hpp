// Permissions: the screen-recording and accessibility grants the system needs, their checks and
// their requests. On X11 both are always granted.
#pragma once

namespace quor::platform {

/// Permission checks and requests. Safe to call from any thread.
class Permissions {
  public:
    virtual ~Permissions() = default;

    /// May this process record the screen? Never prompts.
    [[nodiscard]] virtual bool screen_recording_granted() = 0;
    /// Asks for screen recording; true when it is granted.
    virtual bool request_screen_recording() = 0;
    /// Is this process trusted to post and watch input events? Never prompts.
    [[nodiscard]] virtual bool accessibility_granted() = 0;
    /// Asks for accessibility, showing the system's prompt when `prompt` is true and it is missing;
    /// true when it is granted now (a prompt still open answers false).
    virtual bool request_accessibility(bool prompt) = 0;
};

/// The X11 answer: everything granted.
class GrantedPermissions final : public Permissions {
  public:
    bool screen_recording_granted() override { return true; }
    bool request_screen_recording() override { return true; }
    bool accessibility_granted() override { return true; }
    bool request_accessibility(bool) override { return true; }
};

/// Permissions set by the test. A request grants when the matching `grant_on_request` is true.
class FakePermissions final : public Permissions {
  public:
    bool screen_recording = false;
    bool accessibility = false;
    bool grant_screen_recording_on_request = false;
    bool grant_accessibility_on_request = false;
    int screen_recording_requests = 0;
    int accessibility_requests = 0;
    int accessibility_prompts = 0;

    bool screen_recording_granted() override { return screen_recording; }
    bool request_screen_recording() override {
        ++screen_recording_requests;
        if (grant_screen_recording_on_request) screen_recording = true;
        return screen_recording;
    }
    bool accessibility_granted() override { return accessibility; }
    bool request_accessibility(bool prompt) override {
        ++accessibility_requests;
        if (prompt) ++accessibility_prompts;
        if (grant_accessibility_on_request) accessibility = true;
        return accessibility;
    }
};

}  // namespace quor::platform
