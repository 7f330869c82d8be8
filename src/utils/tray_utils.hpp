// The tray icon: an icon without menu entries whose clicks bring the main window to the click.
#pragma once

#include <QSystemTrayIcon>
#include <string>

class QWidget;

namespace quor_veldra {

/// Installs the tray icon from the image at `icon_path` (stops the program with "Failed to open
/// icon path" when it cannot be read); the icon lives as long as the process.
QSystemTrayIcon& setup_tray(const std::string& icon_path);

/// Handles one activation of the icon: every click (not a double click) moves `window` to the
/// pointer's position by the tray rule, inside the available area of the screen holding it; "No
/// monitor found for tray icon position" when no screen holds it.
void on_tray_icon_event(QSystemTrayIcon::ActivationReason reason, QWidget* window);

}  // namespace quor_veldra
