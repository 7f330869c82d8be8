// The link between the Qt window backend and the OpenGL renderer: the process's QGuiApplication,
// the surface format every window and the renderer's context share, and the QWindow of an entity.
#include "qt_backend.hpp"

#include <QGuiApplication>

#include "engine/world.hpp"
#include "windowing.hpp"

namespace engine::qt {

QWindow* window_of(World& world, Entity window) {
    auto* res = world.get_resource<QtWindowing>();
    if (res == nullptr) {
        return nullptr;
    }
    auto it = res->backend->windows.find(window);
    return it == res->backend->windows.end() ? nullptr : it->second.window.get();
}

bool take_redraw_request(World& world, Entity window) {
    auto* res = world.get_resource<QtWindowing>();
    if (res == nullptr) {
        return false;
    }
    auto it = res->backend->windows.find(window);
    return it != res->backend->windows.end() && it->second.window && it->second.window->take_redraw_request();
}

QSurfaceFormat surface_format() {
    QSurfaceFormat f;
    f.setRenderableType(QSurfaceFormat::OpenGL);
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    f.setAlphaBufferSize(0);
    f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    f.setSwapInterval(1);
    return f;
}

void ensure_application() {
    if (QGuiApplication::instance() != nullptr) {
        return;
    }
    static int argc = 1;
    static char name[] = "engine";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends: Qt objects of every App in the process need it.
    auto* app = new QGuiApplication(argc, argv);  // NOLINT(cppcoreguidelines-owning-memory)
    app->setQuitOnLastWindowClosed(false);
}

}  // namespace engine::qt
