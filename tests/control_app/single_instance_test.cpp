// Two control apps of one user, the real program on the test display: the second finds the first at
// start-up and ends, and the first keeps its socket and its renderer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common_brel/local_socket.hpp"
#include "test_support.hpp"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace quor_veldra {
namespace {

namespace fs = std::filesystem;

// One control app, with the test's home, run folder and a loopback update address.
class ControlApp {
  public:
    // Apps given the same work folder share home, log and socket folder, which is how the second
    // can meet the first. Only the output file is separate, through `name`.
    ControlApp(const fs::path& work, const std::string& name) : out_(work / (name + ".out")) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            // Inherited values are dropped and not just followed by new ones, since a lookup
            // usually takes the first match. SPDLOG_LEVEL is not set again, so a level from the
            // caller's shell cannot hide the lines the test counts.
            bool ours = false;
            for (const char* var : {"HOME=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                    "QUOR_RUN_USER_ROOT=", "QUOR_VELDRA_UPDATE_URL=", "SPDLOG_LEVEL="})
                ours = ours || entry.starts_with(var);
            if (!ours) env.emplace_back(entry);
        }
        const fs::path home = work / "home";
        env.push_back("HOME=" + home.string());
        env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
        env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
        env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
        env.push_back("QUOR_RUN_USER_ROOT=" + (work / "run").string());
        env.push_back("QUOR_VELDRA_UPDATE_URL=http://127.0.0.1:9/");
        // These pointers lead into the strings of `env`, which must not change or go away before
        // the spawn.
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = QUOR_VELDRA_PATH;
        char* argv[] = {path.data(), nullptr};

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Has to follow the opening of 1. Sharing one open file, the two streams also share its
        // offset and do not overwrite each other.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = ::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawn returns its error and leaves the pid unspecified on failure; -1 keeps the
        // destructor from signalling anything.
        if (rc != 0) pid_ = -1;
    }
    ~ControlApp() {
        // Once the status is known the child has been reaped, and its pid may belong to another
        // process.
        if (pid_ <= 0 || status_) return;
        ::kill(pid_, SIGTERM);
        if (!wait_exit(std::chrono::seconds(20))) {
            ::kill(pid_, SIGKILL);
            wait_exit(std::chrono::seconds(20));
        }
    }
    ControlApp(const ControlApp&) = delete;
    ControlApp& operator=(const ControlApp&) = delete;

    // Tells only that the spawn worked, not that the app is up.
    [[nodiscard]] bool started() const { return pid_ > 0; }
    /// The exit status once it has ended within `limit` (a signal counts as 128 + its number).
    std::optional<int> wait_exit(std::chrono::seconds limit) {
        // A child can be reaped only once, so the status is kept for later calls.
        if (status_) return status_;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        // Checks before looking at the clock, so a limit of zero still polls once.
        do {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // An app ended by SIGTERM (15), for example, gives 128 + 15 = 143.
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }
    /// What it wrote on standard output and error.
    [[nodiscard]] std::string output() const {
        std::ifstream in(out_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    fs::path out_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Counts whole lines only. A log that does not exist yet gives 0, so this can be polled from the
// start.
std::size_t count_lines(const fs::path& log, const std::string& line) {
    std::ifstream in(log);
    std::size_t n = 0;
    for (std::string l; std::getline(in, l);) n += l == line ? 1 : 0;
    return n;
}

// Gives 0 when there is no such file, and does not follow a link.
ino_t inode_of(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(SingleInstanceTest, ASecondControlAppLeavesTheFirstWithItsSocketAndEnds) {
    // Declared first and so destroyed last, after both apps have been ended by their destructors.
    test::TempDir work;
    fs::create_directories(work.path() / "run" / std::to_string(::geteuid()));
    fs::create_directories(work.path() / "home" / ".config");
    const fs::path log =
        work.path() / "home" / ".config" / "quor_veldra" / "log" / "quor_veldra_rCURRENT.log";
    const fs::path socket = work.path() / "run" / std::to_string(::geteuid()) / "quorveldra.sock";

    ControlApp first(work.path(), "first");
    ASSERT_TRUE(first.started());
    // Also stops waiting when the app ends early, so a failed start does not cost the full two
    // minutes; the next check then fails with its output.
    ASSERT_TRUE(test::eventually(
        [&] {
            return count_lines(log, "INFO: App Initialized") == 1 ||
                   first.wait_exit(std::chrono::seconds(0)).has_value();
        },
        std::chrono::seconds(120)))
        << first.output();
    ASSERT_EQ(count_lines(log, "INFO: Started Server"), 1u) << first.output();
    const ino_t bound = inode_of(socket);
    ASSERT_NE(bound, 0u);
    // The first app's renderer, as a stand-in.
    auto renderer = common_brel::connect_unix(socket.string());
    ASSERT_TRUE(renderer);
    // Waited for before the second app starts, so that a later count of 2 can only come from the
    // new connection below.
    ASSERT_TRUE(test::eventually([&] { return count_lines(log, "INFO: Got a connection") == 1; }));

    ControlApp second(work.path(), "second");
    ASSERT_TRUE(second.started());
    const auto status = second.wait_exit(std::chrono::seconds(60));
    EXPECT_TRUE(status.has_value()) << "the second app is still running";
    if (status) {
        // A crash would be non-zero too, so the message and log checks below show that it ended
        // for the expected reason.
        EXPECT_NE(*status, 0);
    }
    EXPECT_NE(second.output().find("QuorVeldra is already running\n"), std::string::npos) << second.output();
    EXPECT_EQ(count_lines(log, "ERROR: QuorVeldra is already running"), 1u);
    // Both apps write to this log, so a count still at 1 means that the second never got that far.
    EXPECT_EQ(count_lines(log, "INFO: App Initialized"), 1u);

    // The first goes on as before: same socket file, its renderer still heard, a new one served.
    EXPECT_EQ(inode_of(socket), bound);
    // Goes over the connection made before the second app started, while the connect below shows
    // that the socket file still leads to a listening server.
    ASSERT_TRUE(common_brel::write_all(renderer->get(), "\"Pong\""));
    EXPECT_TRUE(test::eventually([&] { return count_lines(log, "INFO: ClientMessage Events: Pong") == 1; }));
    auto next_renderer = common_brel::connect_unix(socket.string());
    ASSERT_TRUE(next_renderer);
    EXPECT_TRUE(test::eventually([&] { return count_lines(log, "INFO: Got a connection") == 2; }));
    EXPECT_FALSE(first.wait_exit(std::chrono::seconds(0)).has_value());
}

}  // namespace
}  // namespace quor_veldra
