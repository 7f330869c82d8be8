// Helpers for tests and benchmarks that drive the real web view over the DevTools protocol.
#pragma once

#include <QApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

namespace webui::testing {

/// The application of a real-view test. The web engine is prepared before the QApplication is made,
/// with its DevTools server on `devtools_port` when that is not 0.
class ViewApplication {
  public:
    explicit ViewApplication(std::string name, int devtools_port = 0);
    ViewApplication(const ViewApplication&) = delete;
    ViewApplication& operator=(const ViewApplication&) = delete;
    ~ViewApplication();

  private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

/// A localhost TCP port that nothing listens on right now, for the view's DevTools server.
[[nodiscard]] int free_port();

/// Runs the Qt event loop until `done` holds or `guard_ms` passes; a guard against hangs, not a
/// timing check. Returns `done()`.
bool spin_until(const std::function<bool()>& done, int guard_ms, int poll_ms = 50);

/// What a driver script printed, and how it ended.
struct DriverRun {
    bool finished = false;  ///< false when the guard time passed first (the process is then killed)
    int exit_code = -1;
    std::string out;
    std::string err;
};

/// Starts `program` with `args` and spins the event loop until it ends or `guard_ms` passes.
[[nodiscard]] DriverRun run_driver(const QString& program, const QStringList& args, int guard_ms);

}  // namespace webui::testing
