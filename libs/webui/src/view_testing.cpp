/*
 * Hosts a Qt application inside a test and lets an outside program drive it. The debugging port
 * and engine settings go into the environment before the QApplication is built. While a test
 * waits, spin_until keeps processing events, and run_driver waits through it, so the application
 * can still answer the child process.
 */
#include "webui/view_testing.hpp"

#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTimer>
#include <cstdlib>

#include "webui/app.hpp"

namespace webui::testing {

ViewApplication::ViewApplication(std::string name, int devtools_port) : name_(std::move(name)) {
    if (devtools_port != 0) ::setenv(devtools_port_variable, std::to_string(devtools_port).c_str(), 1);
    prepare_web_engine();
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

ViewApplication::~ViewApplication() = default;

int free_port() {
    QTcpServer server;
    // Port 0 lets the system choose; the listener closes on return so the caller can bind the
    // number. Failure gives 0.
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

bool spin_until(const std::function<bool()>& done, int guard_ms, int poll_ms) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(guard_ms);
    while (!done() && guard.isActive())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, poll_ms);
    // Asked once more, so a condition met just as the guard ran out still counts.
    return done();
}

DriverRun run_driver(const QString& program, const QStringList& args, int guard_ms) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, args);
    DriverRun run;
    run.finished = spin_until([&] { return process.state() == QProcess::NotRunning; }, guard_ms);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(5000);
    }
    // A driver that crashed or was killed reports -1.
    run.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    return run;
}

}  // namespace webui::testing
