#include "utils/app_exit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "panelforge/virtual_display.hpp"
#include "utils/logger.hpp"

namespace quor_veldra {

namespace {

// The handler only writes the signal's number here; the UI loop reads it.
int signal_pipe[2] = {-1, -1};

extern "C" void note_exit_signal(int signal_number) {
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal_number);
    static_cast<void>(::write(signal_pipe[1], &byte, 1));
    errno = saved;
}

void catch_exit_signals() {
    if (signal_pipe[0] < 0 && ::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = note_exit_signal;
    sigemptyset(&action.sa_mask);
    // A second signal of the same kind, while the first one's end is under way, ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

[[noreturn]] void end_process(const std::function<void()>& before_end) {
    if (before_end) before_end();
    // Up to a few seconds for the X server; desktops still there after that are removed at the
    // next start.
    if (!panelforge::VirtualDisplay::end_manager(std::chrono::seconds(5)))
        log().warn("Virtual desktops not removed in time");
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

std::string signal_name(int signal_number) {
    switch (signal_number) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "signal " + std::to_string(signal_number);
    }
}

void end_process_with_the_ui_loop(std::function<void()> before_end) {
    auto* app = QCoreApplication::instance();
    if (!app) return;
    catch_exit_signals();
    if (signal_pipe[0] >= 0) {
        auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, app);
        QObject::connect(notifier, &QSocketNotifier::activated, app, [] {
            unsigned char byte = 0;
            while (::read(signal_pipe[0], &byte, 1) == 1)
                log().info("Received {}, quitting", signal_name(byte));
            QCoreApplication::exit(0);
        });
    }
    QObject::connect(app, &QCoreApplication::aboutToQuit,
                     [before_end = std::move(before_end)] { end_process(before_end); });
}

}  // namespace quor_veldra
