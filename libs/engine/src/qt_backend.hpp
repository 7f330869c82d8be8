// Private link between the Qt window backend and the OpenGL renderer: the native window of a
// window entity and the format every window is created with.
#pragma once

#include <QSurfaceFormat>
#include <QWindow>

#include "engine/entity.hpp"

namespace engine {

class World;

namespace qt {

/// The Qt window of a window entity, or null while it has none.
[[nodiscard]] QWindow* window_of(World& world, Entity window);
/// Whether the windowing system asked for the window's picture again since the last call: it was
/// shown, uncovered or resized (without a compositor nothing keeps what a covering window hid).
[[nodiscard]] bool take_redraw_request(World& world, Entity window);
/// OpenGL 3.3 core with a depth buffer; shared by windows and the renderer's context.
[[nodiscard]] QSurfaceFormat surface_format();
/// Creates the process's QGuiApplication once (kept for the life of the process).
void ensure_application();

}  // namespace qt
}  // namespace engine
