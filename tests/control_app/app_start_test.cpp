// The control app itself, started on the test display with damaged files in its configuration
// folder: it still comes up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.hpp"

namespace quor_veldra {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t count_lines_with(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The app in a process of its own, with a home of the test's; stopped with SIGTERM at the end.
class App {
  public:
    App(const fs::path& home, const fs::path& out, const fs::path& err) {
        std::vector<std::string> env{"HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                     "QUOR_RUN_USER_ROOT=" + (home / "run").string(),
                                     "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "QT_QPA_PLATFORM=xcb"};
        for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string program = QUOR_VELDRA_APP;
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addchdir_np(&actions, home.c_str());
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~App() { stop(); }
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    [[nodiscard]] bool started() const { return pid_ > 0; }
    [[nodiscard]] bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    /// SIGTERM, then SIGKILL after 20 s; true when it ended on the first.
    bool stop() {
        if (pid_ <= 0) return true;
        ::kill(pid_, SIGTERM);
        bool ended = test::eventually([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; },
                                      std::chrono::seconds(20));
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
        return ended;
    }

  private:
    pid_t pid_ = -1;
};

TEST(AppStart, FifosInPlaceOfItsFilesAndALogFileItCannotOpenDoNotKeepTheAppFromStarting) {
    test::TempDir dir;
    const auto home = dir.path();
    const auto folder = home / ".config" / "quor_veldra";
    // Nobody writes these FIFOs: opening one to read waits for ever.
    fs::create_directories(folder);
    ASSERT_EQ(::mkfifo((folder / "selected_monitor").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((folder / "settings").c_str(), 0600), 0);
    // The current log file cannot be opened for writing.
    fs::create_directories(folder / "log" / "quor_veldra_rCURRENT.log");
    fs::create_directories(home / "run" / std::to_string(::geteuid()));
    const auto out = home / "app.out";
    const auto err = home / "app.err";

    App app(home, out, err);
    ASSERT_TRUE(app.started());
    const bool initialized = test::eventually(
        [&] { return read_file(out).find("INFO: App Initialized\n") != std::string::npos || !app.running(); },
        std::chrono::seconds(180));
    EXPECT_TRUE(initialized && app.running())
        << read_file(out).substr(0, 4000) << read_file(err).substr(0, 4000);
    EXPECT_TRUE(app.stop()) << "the app did not end on SIGTERM";

    const auto said = read_file(err);
    EXPECT_EQ(count_lines_with(said, "Cannot write the log file " +
                                         (folder / "log" / "quor_veldra_rCURRENT.log").string()),
              1U)
        << said.substr(0, 4000);
    // The stored value counted as damaged: its default was written back as a regular file.
    EXPECT_TRUE(fs::is_regular_file(folder / "selected_monitor"));
    EXPECT_TRUE(fs::is_fifo(folder / "settings"));
}

}  // namespace
}  // namespace quor_veldra
