// The runner: frames ticked from a timer inside Qt's event loop, paced to the fastest screen.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>

#include "windowing.hpp"

namespace engine {
namespace qt {

namespace {

bool looping = false;

}  // namespace

bool in_qt_loop() {
    return looping;
}

int runner(App& app) {
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QElapsedTimer clock;
        clock.start();
        app.update();
        if (app.should_exit()) {
            loop.quit();
            return;
        }
        // Pace to the fastest screen when swapping does not block.
        double hz = 60.0;
        for (QScreen* s : QGuiApplication::screens()) {
            hz = std::max(hz, s->refreshRate());
        }
        const auto budget = static_cast<qint64>(1000.0 / hz);
        timer.start(static_cast<int>(std::max<qint64>(0, budget - clock.elapsed())));
    });
    timer.start(0);
    looping = true;
    loop.exec();
    looping = false;
    return app.should_exit() ? app.should_exit()->code : 0;
}

}  // namespace qt

void process_window_events() {
    QCoreApplication::processEvents();
}

}  // namespace engine
