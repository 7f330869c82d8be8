/*
 * Starts a child process and watches it until it exits or a stop is requested. An accepted run
 * launches a detached supervisor, which spawns the child, starts one reader for each output pipe
 * and one watcher for its end, then sleeps on the shared condition variable. The watcher and
 * stop() both wake it through the same mutex. Each way out of the supervisor resets the shared
 * state, which is what lets the next run be accepted. The state is held by shared pointer, so
 * these tasks can outlive the object that started them.
 */
#include "utils/side_car_process.hpp"

#include <fcntl.h>
#include <poll.h>
// glibc 2.36 declares the pidfd calls without C linkage.
extern "C" {
#include <sys/pidfd.h>
}
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

#include "common_brel/owned_fd.hpp"
#include "common_brel/server.hpp"
#include "platform/spawn.hpp"
#include "utils/logger.hpp"

extern char** environ;

namespace quor_veldra {

namespace {

std::string os_error_debug(int code) {
    return common_brel::to_debug_string(common_brel::os_error(code));
}

// Rust-style debug text of a wait status, so the log reads the same on every platform.
std::string exit_status_debug(int status) {
    return "ExitStatus(unix_wait_status(" + std::to_string(status) + "))";
}

void send_error(const std::optional<LaunchErrorSender>& errors, std::string text) {
    if (errors) errors->send(std::move(text));
}

// Reads until the other end is closed and logs each line with the prefix. It owns the descriptor
// and closes it itself.
void read_output(int fd, std::string prefix) {
    LineSplitter splitter;
    auto emit = [&](const std::string& line) { log().info("{}{}", prefix, line); };
    char buffer[8192];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read is not the end of the output, so the read is repeated;
        // other errors end the loop like end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        splitter.push(std::string_view(buffer, static_cast<std::size_t>(n)), emit);
    }
    // Output that stopped without a line feed is still held in the splitter and would be lost
    // without this call.
    splitter.finish(emit);
    ::close(fd);
}

// The child held by a pidfd: it names this process only, even after the child is reaped and its
// pid is given to another, so a late stop can never signal someone else's process.
using PidFd = common_brel::OwnedFd;

struct ChildWait {
    bool ended = false;  // the child has exited; it is reaped by the supervisor alone
    int error = 0;
};

// The wait status of a reaped child, in the form waitpid gives it.
int wait_status(const siginfo_t& info) {
    // waitid gives the cause and the value apart; they are packed as waitpid does. Exit code 3
    // becomes 3 << 8 = 768, a kill by signal 9 stays 9, and a core dump on signal 11 becomes 11 |
    // 128 = 139.
    switch (info.si_code) {
        case CLD_EXITED:
            return (info.si_status & 0xff) << 8;
        case CLD_KILLED:
            return info.si_status & 0x7f;
        case CLD_DUMPED:
            return (info.si_status & 0x7f) | 0x80;
        default:
            return 0;
    }
}

// Reaps the child; its wait status, or the error.
std::pair<int, int> reap(const PidFd& child) {
    // Blocks until the child has exited. Call it at most once for a child, since a successful wait
    // consumes the status.
    siginfo_t info{};
    while (::waitid(P_PIDFD, static_cast<id_t>(child.get()), &info, WEXITED) != 0) {
        if (errno != EINTR) return {0, errno};
    }
    return {wait_status(info), 0};
}

void supervise(std::string path, std::shared_ptr<SidecarProcess::State> state,
               std::vector<std::string> arguments, std::optional<LaunchErrorSender> errors) {
    // Both fields change under the mutex that run() and stop() take, so a stop can't slip in
    // between and leave a request behind for the next process.
    auto finish = [&] {
        std::lock_guard lock(state->mutex);
        state->stop_requested = false;
        state->running.store(false);
    };

    struct stat st {};
    // A path that can't be examined is not reported here; the spawn below then fails and gives the
    // error. A failed chmod does not end the launch either, as the file may already be executable.
    if (::stat(path.c_str(), &st) == 0) {
        if (::chmod(path.c_str(), 0755) != 0) {
            auto debug = os_error_debug(errno);
            log().error("Failed to set permissions: {}", debug);
            send_error(errors,
                       "Failed to set launch permission for Tavrik, please try to set it manually," + debug);
        }
    }

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    int spawn_error = 0;
    // If the second pipe fails the first is already open; the -1 start values let the cleanup
    // below close just what was opened.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) spawn_error = errno;

    pid_t pid = -1;
    if (spawn_error == 0) {
        // The array borrows the buffers of the path and the arguments, so neither may change
        // before the spawn call returns. The null pointer marks its end.
        std::vector<char*> argv;
        argv.push_back(path.data());
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The pipes are close-on-exec, but the copies made by dup2 are not, so the child keeps
        // them as its standard output and error.
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
        // The renderer can outlive the app: it takes nothing of ours but its output.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        // Returns the error code itself rather than setting errno. The child gets this process's
        // environment.
        spawn_error = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    // The parent must drop its write ends, or the readers would never see end of file after the
    // child exits.
    for (int fd : {out_pipe[1], err_pipe[1]}) {
        if (fd >= 0) ::close(fd);
    }
    if (spawn_error != 0) {
        for (int fd : {out_pipe[0], err_pipe[0]}) {
            if (fd >= 0) ::close(fd);
        }
        auto debug = os_error_debug(spawn_error);
        log().error("Failed to start subprocess: {}", debug);
        send_error(errors, "Failed to start Tavrik: " + debug);
        finish();
        return;
    }

    // From here each reader owns its read end, so the paths below must not close them.
    quor::platform::spawn_detached([fd = out_pipe[0]] { read_output(fd, "[stdout] "); });
    quor::platform::spawn_detached([fd = err_pipe[0]] { read_output(fd, "[stderr] "); });

    // Not reaped yet (only this supervisor reaps it), so the pid still names our child here.
    auto child = std::make_shared<PidFd>(::pidfd_open(pid, 0));
    if (!child->valid()) {
        auto debug = os_error_debug(errno);
        send_error(errors, "Error waiting on Tavrik: " + debug);
        log().error("Error waiting on process: {}", debug);
        finish();
        return;
    }

    auto wait = std::make_shared<ChildWait>();
    // The watcher only learns that the child has ended; it reaps nothing. It holds the state and the
    // pidfd too, so both outlive it.
    quor::platform::spawn_detached([wait, state, child] {
        pollfd ended{child->get(), POLLIN, 0};
        int error = 0;
        // Waits without a time limit; a pidfd becomes readable when its process exits. Only an
        // interrupted poll is repeated.
        while (::poll(&ended, 1, -1) < 0) {
            if (errno != EINTR) {
                error = errno;
                break;
            }
        }
        // The result is written under the mutex, so the supervisor can't miss the wake-up between
        // testing its condition and going to sleep.
        std::lock_guard lock(state->mutex);
        wait->ended = true;
        wait->error = error;
        state->changed.notify_all();
    });

    std::unique_lock lock(state->mutex);
    // A stop requested while the child was still being started is already set here, so the wait
    // returns at once and the child is killed.
    state->changed.wait(lock, [&] { return wait->ended || state->stop_requested; });
    bool ended = wait->ended;
    int watch_error = wait->error;
    lock.unlock();
    // An ended child takes precedence over a stop request: if both are set, its real status is
    // logged and no signal is sent.
    if (ended) {
        auto [status, error] = watch_error != 0 ? std::pair{0, watch_error} : reap(*child);
        if (error != 0) {
            auto debug = os_error_debug(error);
            send_error(errors, "Error waiting on Tavrik: " + debug);
            log().error("Error waiting on process: {}", debug);
        } else {
            log().info("Process exited with status: {}", exit_status_debug(status));
        }
    } else {
        // Reaping follows only a delivered signal; after a failed one the wait could block for as
        // long as the child runs.
        if (::pidfd_send_signal(child->get(), SIGKILL, nullptr, 0) == 0) static_cast<void>(reap(*child));
        log().info("Process terminated via shutdown signal");
    }
    finish();
}

}  // namespace

SidecarProcess::SidecarProcess(std::string path)
    : path_(std::move(path)), state_(std::make_shared<State>()) {}

bool SidecarProcess::run(std::vector<std::string> arguments, std::optional<LaunchErrorSender> errors) {
    {
        std::lock_guard lock(state_->mutex);
        // Test and set happen under one lock, and the old stop request is cleared before the
        // supervisor exists, so a stop() right after run() is kept.
        if (state_->running.load()) return false;
        state_->running.store(true);
        state_->stop_requested = false;
    }
    // The task takes copies of the path and the state pointer, not of this object, which may be
    // destroyed while the child runs.
    quor::platform::spawn_detached([path = path_, state = state_, arguments = std::move(arguments),
                                    errors = std::move(errors)]() mutable {
        supervise(std::move(path), std::move(state), std::move(arguments), std::move(errors));
    });
    return true;
}

void SidecarProcess::stop() {
    std::lock_guard lock(state_->mutex);
    if (!state_->running.load()) return;
    state_->stop_requested = true;
    state_->changed.notify_all();
}

bool SidecarProcess::running() const {
    return state_->running.load();
}

// Decodes one sequence at a time and copies it only if it is valid. A lead byte sets the expected
// length and the smallest code point that needs that length; a byte that can't lead leaves the
// length at 0.
std::string LineSplitter::to_valid_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            min = 0x10000;
        }
        // Also refuses a sequence cut off by the end of the text, before any byte past it is read.
        bool ok = len != 0 && i + len <= s.size();
        std::uint32_t cp = 0;
        if (ok) {
            // The mask keeps the payload bits of the lead byte: for E2 82 AC it gives 2, and two
            // shifts by six bits build 0x20AC.
            cp = c & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                auto cc = static_cast<unsigned char>(s[i + k]);
                if ((cc & 0xC0) != 0x80) {
                    ok = false;
                    break;
                }
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        // Refuses overlong forms, such as C0 AF, which decodes to 0x2F though two bytes start at
        // 0x80, and also surrogates and values above the Unicode range.
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            // Moves on by one byte only, so a good character after a broken sequence survives: E2
            // 41 gives one replacement and then "A".
            ++i;
        }
    }
    return out;
}

}  // namespace quor_veldra
