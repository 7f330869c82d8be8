// Window entities: a Window component becomes a real OpenGL window on the windowing system when
// spawned, follows changes of the component and closes when the entity is despawned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <glm/vec2.hpp>
#include <optional>
#include <string>

#include "engine/entity.hpp"

namespace engine {

class App;

/// Which monitor a setting refers to.
struct MonitorSelection {
    enum class Kind { Current, Primary, Entity };
    Kind kind = Kind::Current;
    engine::Entity monitor{};

    /// The monitor the window is on (the primary one before it is shown).
    static MonitorSelection current() { return MonitorSelection{}; }
    static MonitorSelection primary() { return MonitorSelection{Kind::Primary, {}}; }
    /// The monitor of this monitor entity.
    static MonitorSelection entity(engine::Entity e) { return MonitorSelection{Kind::Entity, e}; }
};

/// Windowed, or borderless and covering exactly one monitor.
struct WindowMode {
    enum class Kind { Windowed, BorderlessFullscreen };
    Kind kind = Kind::Windowed;
    MonitorSelection monitor{};

    static WindowMode windowed() { return WindowMode{}; }
    static WindowMode borderless_fullscreen(MonitorSelection m) {
        return WindowMode{Kind::BorderlessFullscreen, m};
    }
};

/// Where a windowed window is placed.
struct WindowPosition {
    enum class Kind { Automatic, Centered, At };
    Kind kind = Kind::Automatic;
    MonitorSelection monitor{};
    glm::ivec2 physical{0};

    /// Where the windowing system chooses.
    static WindowPosition automatic() { return WindowPosition{}; }
    static WindowPosition centered(MonitorSelection m) { return WindowPosition{Kind::Centered, m, {}}; }
    /// Top-left corner at a physical position of the virtual desktop.
    static WindowPosition at(glm::ivec2 p) { return WindowPosition{Kind::At, {}, p}; }
};

/// Size and scale of a window. Physical sizes are in device pixels; logical = physical / scale.
struct WindowResolution {
    std::uint32_t physical_width = 1280;
    std::uint32_t physical_height = 720;
    /// The scale factor the windowing system reports for the window.
    double base_scale_factor = 1.0;
    /// When set, used instead of the system's scale factor.
    std::optional<double> scale_factor_override{};

    [[nodiscard]] double scale_factor() const { return scale_factor_override.value_or(base_scale_factor); }
    [[nodiscard]] float width() const { return static_cast<float>(physical_width / scale_factor()); }
    [[nodiscard]] float height() const { return static_cast<float>(physical_height / scale_factor()); }
};

enum class WindowLevel { Normal, AlwaysOnTop };

/// Component: one window. Edit it to change the window; the engine writes back what the
/// windowing system reports (size, scale, focus, cursor position).
struct Window {
    std::string title = "App";
    WindowMode mode{};
    WindowPosition position{};
    WindowResolution resolution{};
    bool resizable = true;
    bool decorations = true;
    bool visible = true;
    WindowLevel window_level = WindowLevel::Normal;
    /// Set to true to bring the window to the front with keyboard focus; the engine writes the
    /// real focus state back.
    bool focused = true;
    /// Pointer position in physical pixels from the window's top-left corner, while it is inside.
    std::optional<glm::dvec2> physical_cursor_position{};

    /// Pointer position in logical pixels.
    [[nodiscard]] std::optional<glm::vec2> cursor_position() const;
    /// Moves the system pointer to a logical position in the window (none: leaves it). The
    /// position is kept in physical pixels: each coordinate times the scale factor.
    void set_cursor_position(std::optional<glm::vec2> logical);
    /// Moves the system pointer to a physical position in the window.
    void set_physical_cursor_position(std::optional<glm::dvec2> physical);
    [[nodiscard]] double scale_factor() const { return resolution.scale_factor(); }
    [[nodiscard]] std::uint32_t physical_width() const { return resolution.physical_width; }
    [[nodiscard]] std::uint32_t physical_height() const { return resolution.physical_height; }
    [[nodiscard]] float width() const { return resolution.width(); }
    [[nodiscard]] float height() const { return resolution.height(); }

    /// Bumped by set_cursor_position; the engine moves the pointer when it changes.
    std::uint64_t cursor_request = 0;
    /// Where the last set_cursor_position asked the pointer to go (physical pixels); kept apart
    /// from physical_cursor_position, which pointer events overwrite.
    std::optional<glm::dvec2> requested_cursor_position{};
};

/// Component: marks the primary window.
struct PrimaryWindow {};

/// Pointer shapes of the windowing system.
enum class SystemCursorIcon {
    Default,
    Pointer,
    Crosshair,
    Text,
    Move,
    NotAllowed,
    Wait,
    Grab,
    Grabbing,
    EwResize,
    NsResize,
};

/// Component of a window entity: the pointer shape over that window.
struct CursorIcon {
    SystemCursorIcon icon = SystemCursorIcon::Default;
};

/// Event: the user asked to close a window (close button, window manager).
struct WindowCloseRequested {
    Entity window{};
};
/// Event: a window was closed (its entity despawned or its Window removed).
struct WindowClosed {
    Entity window{};
};
/// Event: a window's size changed; logical pixels.
struct WindowResized {
    Entity window{};
    float width = 0.0F;
    float height = 0.0F;
};
/// Event: the pointer moved inside a window; logical position and physical delta.
struct CursorMoved {
    Entity window{};
    glm::vec2 position{0.0F};
    std::optional<glm::vec2> delta{};
};

/// When the application ends because of closed windows.
enum class ExitCondition {
    OnPrimaryClosed,
    OnAllClosed,
    DontExit,
};

/// Windows and monitors on Qt. Owns the Qt application object and installs the Qt event loop as
/// the runner; spawns a monitor entity per screen.
struct WindowPlugin {
    /// Spawned with PrimaryWindow at build time when set.
    std::optional<Window> primary_window = Window{};
    ExitCondition exit_condition = ExitCondition::OnAllClosed;
    /// Despawn a window's entity (closing it) when its close is requested.
    bool close_when_requested = true;

    void build(App& app) const;
};

/// Number of windows the windowing backend has open (for tests and diagnostics).
[[nodiscard]] std::size_t open_window_count(App& app);
/// The native window id (X11 window) of a window entity, or 0 when it has no open window.
[[nodiscard]] std::uint64_t native_window_id(App& app, Entity window);
/// Lets the windowing system deliver pending events (used by tests that call App::update).
void process_window_events();

}  // namespace engine
