// How the control app ends. Closing the window, SIGTERM, SIGINT and SIGHUP all end the UI loop, and
// the end of the loop is the end of the process: the virtual desktops this process made go first,
// then the process ends with the root and its services as they are, so nothing unmounts (the
// glasses view would stop the renderer; the renderer ends by itself once its socket ends).
#pragma once

#include <functional>
#include <string>

namespace quor_veldra {

/// Once the UI loop exists and the web engine has set up its signal handling (the root's first
/// render): SIGTERM, SIGINT and SIGHUP end the loop as a window close does (a second one of a kind
/// ends the process at once), and the end of the loop ends the process as above, after
/// `before_end` (what the process leaves behind that the next start would otherwise find).
void end_process_with_the_ui_loop(std::function<void()> before_end = {});

/// "SIGTERM", "SIGINT", "SIGHUP"; "signal N" for another.
[[nodiscard]] std::string signal_name(int signal_number);

}  // namespace quor_veldra
