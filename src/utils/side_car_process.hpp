// Runs the renderer as a child process: its two output pipes go line by line into the log, launch
// failures go to the page's error channel, and a stop request kills it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common_brel/channel.hpp"

namespace quor_veldra {

/// The page's end of the launcher's error texts.
using LaunchErrorSender = common_brel::Sender<std::optional<std::string>>;

/// One renderer supervisor; copies share the running state and the stop request.
class SidecarProcess {
  public:
    explicit SidecarProcess(std::string path);

    [[nodiscard]] const std::string& path() const { return path_; }

    /// Starts the supervisor for one process with `arguments` after the program name, unless a
    /// process is already starting or running; false then (nothing started, `errors` released).
    /// The running state is set before this returns, so two quick calls cannot start two processes.
    bool run(std::vector<std::string> arguments, std::optional<LaunchErrorSender> errors);

    /// Asks the supervisor to kill its process. Remembered from the moment `run` accepted until the
    /// supervisor has seen the process end; with nothing starting or running it has no effect.
    void stop();

    /// True from an accepted `run` until the supervisor has seen its process end (or fail to start).
    [[nodiscard]] bool running() const;

    struct State {
        std::atomic<bool> running{false};
        std::mutex mutex;
        std::condition_variable changed;
        bool stop_requested = false;
    };

  private:
    std::string path_;
    std::shared_ptr<State> state_;
};

/// Cuts bytes read from a pipe into lines ("\n" ends one; a "\r" before it is dropped) and passes
/// each, with bytes that are not UTF-8 replaced by U+FFFD, to `line`.
class LineSplitter {
  public:
    template <class F>
    void push(std::string_view bytes, F&& line) {
        held_.append(bytes);
        std::size_t start = 0;
        for (std::size_t nl; (nl = held_.find('\n', start)) != std::string::npos; start = nl + 1) {
            std::size_t end = nl;
            if (end > start && held_[end - 1] == '\r') --end;
            line(to_valid_utf8(std::string_view(held_).substr(start, end - start)));
        }
        held_.erase(0, start);
    }
    /// The last line when the stream ended without a line feed.
    template <class F>
    void finish(F&& line) {
        if (!held_.empty()) {
            std::string_view rest = held_;
            if (rest.ends_with('\r')) rest.remove_suffix(1);
            line(to_valid_utf8(rest));
        }
        held_.clear();
    }
    [[nodiscard]] static std::string to_valid_utf8(std::string_view bytes);

  private:
    std::string held_;
};

}  // namespace quor_veldra
