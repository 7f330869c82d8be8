/*
 * Creates the tray icon and moves a window to the pointer when the icon is activated. setup_tray
 * does not connect the activation signal itself, so the handler has to be called from outside. A
 * move takes pointer and frame size to physical pixels, places the window there, then converts
 * back to Qt units.
 */
#include "utils/tray_utils.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common_brel/debug_form.hpp"
#include "utils/logger.hpp"
#include "utils/monitor_utils.hpp"

namespace quor_veldra {

QSystemTrayIcon& setup_tray(const std::string& icon_path) {
    auto* menu = new QMenu();  // empty; kept for the life of the process
    log().info("Icon Path: {}", common_brel::debug_quoted(icon_path));
    QImage image(QString::fromStdString(icon_path));
    if (image.isNull()) {
        std::fputs("Failed to open icon path\n", stderr);
        std::abort();
    }
    auto rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QPixmap pixmap = QPixmap::fromImage(rgba);
    if (pixmap.isNull()) {
        std::fputs("Failed to open icon\n", stderr);
        std::abort();
    }
    log().info("Setting up tray");
    auto* tray = new QSystemTrayIcon(QIcon(pixmap));
    // The icon does not take ownership of the menu, so the menu must outlive it; neither is
    // deleted here.
    tray->setContextMenu(menu);
    tray->show();
    return *tray;
}

void on_tray_icon_event(QSystemTrayIcon::ActivationReason reason, QWidget* window) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Unknown || !window) return;
    auto pointer = QCursor::pos();
    auto* pointer_screen = QGuiApplication::screenAt(pointer);
    // Pointer positions are in Qt units: 500 on a screen of scale 2 becomes 1000.
    double pointer_scale = pointer_screen ? pointer_screen->devicePixelRatio() : 1.0;
    double cx = pointer.x() * pointer_scale;
    double cy = pointer.y() * pointer_scale;
    double scale = window->devicePixelRatioF();
    // The frame includes title bar and borders, matching move(), which also positions the outer
    // corner.
    auto frame = window->frameGeometry();
    double w = std::round(frame.width() * scale);
    double h = std::round(frame.height() * scale);
    auto* screen = get_monitor_from_position(cx, cy);
    if (!screen) {
        log().info("No monitor found for tray icon position");
        return;
    }
    // Inside the part of that screen that panels leave free, so the title bar stays in reach.
    auto p = place_window_at_click(cx, cy, w, h, monitor_available_rect(*screen));
    log().info("New Position: PhysicalPosition {{ x: {}, y: {} }}", common_brel::debug_float(p.x),
               common_brel::debug_float(p.y));
    // Divides by the window's own scale, the one its size was multiplied by.
    window->move(static_cast<int>(std::lround(p.x / scale)), static_cast<int>(std::lround(p.y / scale)));
}

}  // namespace quor_veldra
