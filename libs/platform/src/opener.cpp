// Opening addresses and the display settings with the desktop's programs: started directly (no
// shell), found through PATH, reaped by a detached waiter so no zombie is left.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.hpp"
#include "platform/spawn.hpp"

// posix_spawnp hands this environment to the program it starts, so the child sees the same
// variables as this process.
extern char** environ;

namespace quor::platform {

namespace {

// Answers whether a later start could find the program. A name with a slash is tested as a path by
// itself; a bare name is tried in each PATH directory in order, and the first executable match
// ends the search.
bool installed(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    // Only an unset PATH falls back to this list; a PATH that is set but empty skips the loop and
    // gives false.
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    char candidate[4096];
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // For "/a::/b" the pieces are "/a", "" and "/b"; the empty one stands for the current
        // directory, as is usual in PATH. Without a colon, substr takes all that remains.
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // A piece of PATH is not null-terminated, so the precision in "%.*s" has to bound it.
        const int n = std::snprintf(candidate, sizeof candidate, "%.*s/%s",
                                    static_cast<int>(dir.empty() ? 1 : dir.size()),
                                    dir.empty() ? "." : dir.data(), program.c_str());
        // A path that did not fit was cut short and could name some other file, so it is skipped.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof candidate && access(candidate, X_OK) == 0)
            return true;
    }
    return false;
}

Result<void, OpenError> start_program(const std::vector<std::string>& args) {
    if (args.empty()) return Err{OpenError{"no program to start"}};
    std::vector<char*> argv;
    // The pointers borrow from args, which outlives the spawn call. The const_cast only satisfies
    // the parameter type of posix_spawnp.
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number instead of setting errno, so the text is made from rc.
    if (rc != 0) {
        std::string message = args[0];
        message.append(": ").append(std::strerror(rc));
        return Err{OpenError{std::move(message)}};
    }
    // Not waited for by the caller; someone has to collect the exit status.
    spawn_detached([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    // Success means that the program was started; how it ends later is not reported.
    return {};
}

class DesktopOpener final : public Opener {
  public:
    explicit DesktopOpener(OpenerOptions options) : options_(std::move(options)) {}

    Result<void, OpenError> open_web_address(std::string_view address) override {
        // Only web pages: a value from a server or a setting must not open files or run handlers.
        if (!is_openable_web_address(address)) return Err{OpenError{"not an http or https address"}};
        // A copy, so the address is added for this call only and options_ stays as configured. It
        // goes last, as one argument of its own.
        auto args = options_.web_handler;
        args.emplace_back(address);
        return start_program(args);
    }

    Result<void, OpenError> open_display_settings() override {
        // The order of the list is the preference. The first installed tool decides the result: if
        // it fails to start, that error is returned and later tools are not tried.
        for (const auto& tool : options_.display_settings_tools)
            if (!tool.empty() && installed(tool.front())) return start_program(tool);
        return Err{OpenError{"no display settings tool installed"}};
    }

  private:
    OpenerOptions options_;
};

}  // namespace

std::unique_ptr<Opener> desktop_opener(const OpenerOptions& options) {
    return std::make_unique<DesktopOpener>(options);
}

}  // namespace quor::platform
