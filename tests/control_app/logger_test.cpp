/*
 * Tests the logger's line format, its filter text, the daily rotation, the choice of folder and
 * what happens when the log file cannot be opened. Format and filter tests install a
 * test::LogCapture, log through log() or log_target() and compare the lines it caught. The
 * rotation test bypasses that setup and drives a DailyRotatingFileSink with a clock held in a
 * local variable. Blocked log files are tried in a separate probe process, because the checks
 * there concern its real standard output, standard error and exit status.
 */
#include "utils/logger.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "test_support.hpp"
#include "utils/side_car_process.hpp"
#include "webui/store.hpp"

namespace quor_veldra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Directory iteration has no defined order, so the names are sorted. A dated file then comes
// before the current one, as '2' sorts before 'C' in "_r2025..." and "_rCURRENT"; the rotation
// test relies on this when it takes element 0 as the older file.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the caller.
std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Works in the machine's own time zone, so the expected dates and file names hold wherever the
// tests run. std::tm counts years from 1900 and months from 0: March 2025 is stored as 125 and 2.
// The -1 lets mktime find out whether daylight saving time applies.
system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return system_clock::from_time_t(std::mktime(&tm));
}

TEST(LoggerTest, RecordLineIsLevelColonBlankMessage) {
    test::LogCapture capture;
    ASSERT_TRUE(capture.installed());
    log().info("abc");
    log().warn("careful");
    log().error("broken {}", 7);
    log().debug("detail");
    // Comparing the whole list also catches extra records and a changed order, which contains()
    // would let pass.
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"INFO: abc", "WARN: careful", "ERROR: broken 7", "DEBUG: detail"}));
}

// Each test installs its own log folder while threads left by earlier ones may still log.
TEST(LoggerTest, InstallingNewSinksWhileAnotherThreadLogs) {
    // Fetched once, before any capture is installed: records sent through this same logger must
    // still reach the sinks installed later.
    auto log = log_target("quor_veldra::services::glasses_service");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) log->info("Device Watcher Ended");
    });
    // Each round installs a capture and destroys it again while the writer is logging, which gives
    // 50 chances for the exchange of sinks to collide with a record.
    for (int i = 0; i < 50; ++i) {
        test::LogCapture capture;
        ASSERT_TRUE(capture.installed());
    }
    test::LogCapture last;
    log->info("last");
    // Must be set before the join, as the writer loops until it sees it. The check below uses
    // contains() because the writer's own records may land in the same capture.
    done = true;
    writer.join();
    EXPECT_TRUE(last.contains("INFO: last"));
}

// The library is silenced even at error level, and the rule for "usb" covers targets below it such
// as "usb::hotplug".
TEST(LoggerTest, DefaultFilterKeepsDebugAndSilencesTheUsbLibrary) {
    test::LogCapture capture;
    log().debug("mine");
    log_target("usb")->error("from usb");
    log_target("usb::hotplug")->info("from usb too");
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"DEBUG: mine"}));
}

TEST(LoggerTest, FilterFromTheEnvironmentText) {
    struct Case {
        std::string text;
        bool installs;
        bool debug_written;
        bool info_written;
    };
    // An entry for a target beats the general level: "warn,quor_veldra=debug" lets both records
    // through although warn alone would stop them. "warning" and "err" are accepted as level
    // names. An unknown level ("loud") or an entry with nothing after '=' ("usb=") refuses the
    // whole filter.
    for (const auto& c : std::vector<Case>{{"info", true, false, true},
                                           {"debug", true, true, true},
                                           {"warn,quor_veldra=debug", true, true, true},
                                           {"quor_veldra=off", true, false, false},
                                           {"warning", true, false, false},
                                           {"err,quor_veldra=trace", true, true, true},
                                           {"loud", false, false, false},
                                           {"usb=", false, false, false}}) {
        SCOPED_TRACE(c.text);
        test::LogCapture capture(c.text);
        EXPECT_EQ(capture.installed(), c.installs);
        if (!c.installs) continue;
        log().debug("d");
        log().info("i");
        EXPECT_EQ(capture.contains("DEBUG: d"), c.debug_written);
        EXPECT_EQ(capture.contains("INFO: i"), c.info_written);
    }
}

TEST(LoggerTest, NewLocalDayRotatesAndKeepsOneOlderFile) {
    test::TempDir dir;
    auto now = local_time(2025, 3, 4, 9, 14, 7);
    // The clock captures `now` by reference, so assigning to `now` below moves the sink's time
    // without any waiting.
    auto sink = std::make_shared<DailyRotatingFileSink>(dir.path(), "quor_veldra", [&] { return now; });
    sink->set_formatter(std::make_unique<LogsFormat>());
    spdlog::logger logger("quor_veldra", sink);
    logger.set_level(spdlog::level::trace);

    logger.info("day one");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"quor_veldra_rCURRENT.log"}));

    now = local_time(2025, 3, 4, 23, 59, 59);
    logger.info("still day one");
    EXPECT_EQ(names_in(dir.path()).size(), 1u);

    // Two seconds after the last record, yet a new local date: rotation follows the calendar day,
    // not the age of the file.
    now = local_time(2025, 3, 5, 0, 0, 1);
    logger.info("day two");
    auto after_first = names_in(dir.path());
    ASSERT_EQ(after_first.size(), 2u);
    // The older file is named after the time it was started, 09:14:07, not after its last record
    // (23:59:59) or the moment of rotation.
    EXPECT_EQ(after_first[0], "quor_veldra_r2025-03-04_09-14-07.log");
    EXPECT_EQ(read_file(dir.path() / after_first[0]), "INFO: day one\nINFO: still day one\n");
    // Read while the logger is still alive and without a flush, so the record must have reached
    // the file by the time info() returned.
    EXPECT_EQ(read_file(dir.path() / "quor_veldra_rCURRENT.log"), "INFO: day two\n");

    // The second rotation leaves the file started on 5 March as the single older one; the file of
    // 4 March must be gone.
    now = local_time(2025, 3, 6, 8, 0, 0);
    logger.info("day three");
    auto after_second = names_in(dir.path());
    EXPECT_EQ(after_second,
              (std::vector<std::string>{"quor_veldra_r2025-03-05_00-00-01.log", "quor_veldra_rCURRENT.log"}));
    EXPECT_EQ(read_file(dir.path() / "quor_veldra_rCURRENT.log"), "INFO: day three\n");
}

TEST(LoggerTest, LogFolderEndsWithQuorVeldraLog) {
    auto folder = log_folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->filename(), "log");
    EXPECT_EQ(folder->parent_path().filename(), "quor_veldra");
}

// Sets an environment variable for one scope, then puts back what was there.
class ScopedEnv {
  public:
    // A null `value` removes the variable for the scope. The old value is copied first, since the
    // pointer from getenv may not survive the change.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    // Kept as a pointer, not copied: the name must outlive this object, as the string literals
    // used here do.
    const char* name_;
    // Empty means the variable was not set, which is different from set to an empty text; the
    // destructor then unsets it again.
    std::optional<std::string> old_;
};

TEST(LoggerTest, LogFolderAndStoreShareTheConfigurationFolder) {
    test::TempDir dir;
    ScopedEnv home("HOME", dir.path().c_str());
    {
        // Removed explicitly, or a value from the tester's own environment would decide the folder
        // instead of HOME.
        ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(log_folder(), dir.path() / ".config" / "quor_veldra" / "log");
        EXPECT_EQ(webui::KeyValueStore::user_folder("quor_veldra"), dir.path() / ".config" / "quor_veldra");
    }
    {
        // HOME is still set here, so this also shows that XDG_CONFIG_HOME takes precedence over
        // it.
        ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "conf").c_str());
        EXPECT_EQ(log_folder(), dir.path() / "conf" / "quor_veldra" / "log");
        EXPECT_EQ(webui::KeyValueStore::user_folder("quor_veldra"), dir.path() / "conf" / "quor_veldra");
    }
}

TEST(LoggerTest, RecordsCarryTheirModuleSoAFilterCanNameOne) {
    // The target is what follows the last "src" folder, without the extension and with "::" for
    // each slash: "/home/me/src/tree/src/pages/home/home.cpp" gives "pages::home::home" after the
    // prefix. A path with no "src" folder gets the bare prefix.
    const std::pair<std::string_view, std::string_view> files[] = {
        {"/work/tree/src/utils/side_car_process.cpp", "quor_veldra::utils::side_car_process"},
        {"../../src/services/glasses_service.cpp", "quor_veldra::services::glasses_service"},
        {"src/main.cpp", "quor_veldra::main"},
        {"/home/me/src/tree/src/pages/home/home.cpp", "quor_veldra::pages::home::home"},
        {"/work/tree/src/utils/logger.hpp", "quor_veldra::utils::logger"},
        {"/work/tree/tests/control_app/logger_test.cpp", "quor_veldra"},
    };
    for (const auto& [file, target] : files) EXPECT_EQ(module_target(file), target) << file;

    // The launcher's records, filtered by its module alone: off while the rest logs, and the other way.
    struct Case {
        std::string filter;
        bool launcher_written;
        bool own_written;
    };
    for (const auto& c : std::vector<Case>{{"info,quor_veldra::utils::side_car_process=off", false, true},
                                           {"off,quor_veldra::utils::side_car_process=info", true, false}}) {
        SCOPED_TRACE(c.filter);
        test::LogCapture capture(c.filter);
        test::TempDir dir;
        SidecarProcess missing((dir.path() / "absent").string());
        auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
        // Starting succeeds even though the program is absent; the failure is reported later
        // through the channel. Both waits below therefore come before the captured lines are read,
        // or a missing launcher record would prove nothing.
        ASSERT_TRUE(missing.run({}, std::move(tx)));
        ASSERT_TRUE(rx.recv_for(std::chrono::seconds(20)).has_value());  // the start has failed
        ASSERT_TRUE(test::eventually([&] { return !missing.running(); }));
        log().info("own record");
        bool launcher = false;
        for (const auto& l : capture.lines())
            launcher = launcher || l.starts_with("ERROR: Failed to start subprocess");
        EXPECT_EQ(launcher, c.launcher_written);
        EXPECT_EQ(capture.contains("INFO: own record"), c.own_written);
    }
}

// A final newline adds no empty line, but empty lines in between are kept: "a\n\nb\n" gives "a",
// "" and "b". A last line without a newline counts too.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs the logger probe with `config` as its configuration folder (as the user nobody when `nobody`),
// its standard output and error kept in files.
struct ProbeRun {
    // Stays -1 when the program could not be spawned, which does not read as a normal exit, so the
    // caller's status check fails.
    int status = -1;
    std::vector<std::string> out;
    std::vector<std::string> err;
};
ProbeRun run_probe(const fs::path& work, const fs::path& config, bool nobody) {
    std::vector<std::string> args;
    // setpriv changes user and group, then replaces itself with the probe, so the process waited
    // for below is the probe and the status is its own.
    if (nobody) args = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    args.emplace_back(LOG_PROBE_PATH);
    // These pointers lead into the strings of `args`, so they are taken only once that vector is
    // complete; adding to it later could move the strings. The same holds for `envp` and
    // `env_text`.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This is the probe's entire environment, so nothing set by the tester, such as a log filter,
    // can change its output.
    std::vector<std::string> env_text{"HOME=" + work.string(), "XDG_CONFIG_HOME=" + config.string(),
                                      "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const auto out = work / "probe.out";
    const auto err = work / "probe.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child opens both files before the program starts. With setpriv this still happens as
    // root, so the probe can write to them although nobody could not create files in `work`.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    ProbeRun run;
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        ::waitpid(pid, &run.status, 0);
    posix_spawn_file_actions_destroy(&actions);
    run.out = lines_of(read_file(out));
    run.err = lines_of(read_file(err));
    return run;
}

TEST(LoggerTest, ALogFileThatCannotBeWrittenIsToldOnceAndTheRecordsStillReachStandardOutput) {
    enum class Blocked { CurrentFileIsAFolder, CurrentFileIsAFifo, FolderIsAFile, FolderNotWritable };
    struct Case {
        std::string name;
        Blocked blocked;
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c :
         std::vector<Case>{{"the current file is a folder", Blocked::CurrentFileIsAFolder},
                           {"the current file is a FIFO nobody reads", Blocked::CurrentFileIsAFifo},
                           {"the log folder is a file", Blocked::FolderIsAFile},
                           {"a log folder this user cannot write", Blocked::FolderNotWritable}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto config = dir.path() / "config";
        const auto folder = config / "quor_veldra" / "log";
        bool nobody = false;
        switch (c.blocked) {
            case Blocked::CurrentFileIsAFolder:
                fs::create_directories(folder / "control_app_log_probe_rCURRENT.log");
                break;
            case Blocked::CurrentFileIsAFifo:
                fs::create_directories(folder);
                // A plain open for writing waits on a FIFO until a reader comes, and none does
                // here; the probe has to give up on the file and carry on.
                ASSERT_EQ(::mkfifo((folder / "control_app_log_probe_rCURRENT.log").c_str(), 0600), 0);
                break;
            case Blocked::FolderIsAFile:
                fs::create_directories(folder.parent_path());
                std::ofstream(folder) << "x";
                break;
            case Blocked::FolderNotWritable:
                fs::create_directories(folder);
                // Root writes everywhere: the probe runs as nobody in folders that stay root's.
                nobody = root;
                // When run as root, mode 0755 lets nobody walk down to the log folder without
                // being able to create a file in it.
                for (const auto& p : {dir.path(), config, folder.parent_path(), folder})
                    ::chmod(p.c_str(), root ? 0755 : 0555);
                break;
        }
        auto run = run_probe(dir.path(), config, nobody);
        ::chmod(folder.c_str(), 0755);
        ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
        auto has = [](const std::vector<std::string>& lines, const std::string& line) {
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };
        EXPECT_TRUE(has(run.out, "INFO: first record"));
        EXPECT_TRUE(has(run.out, "DEBUG: second record"));
        EXPECT_TRUE(has(run.out, "ERROR: third record"));
        // The two kinds of failure are told in different places. Without a folder the logger does
        // not start, and an error record on standard output says so; otherwise it does start, and
        // the trouble with the file goes to standard error.
        if (c.blocked == Blocked::FolderIsAFile) {
            // The logger could not start: its error record says so, and the rest still comes.
            ASSERT_FALSE(run.out.empty());
            bool told = false;
            for (const auto& l : run.out) told = told || l.starts_with("ERROR: Failed to start logger: ");
            EXPECT_TRUE(told);
            EXPECT_TRUE(run.err.empty());
        } else {
            // Three records were written, so exactly one line shows that the failure is not
            // repeated for each of them.
            ASSERT_EQ(run.err.size(), 1U);
            EXPECT_NE(run.err[0].find((folder / "control_app_log_probe_rCURRENT.log").string()),
                      std::string::npos)
                << run.err[0];
        }
    }
}

TEST(LoggerTest, FolderThatCannotBeCreatedLeavesLoggingOff) {
    test::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    LoggerSetup setup;
    // The parent is a regular file, so no folder can be created below it, whoever runs the test.
    setup.folder = dir.path() / "file" / "log";
    setup.copy_to_stdout = false;
    EXPECT_FALSE(init_logger(setup));
}

}  // namespace
}  // namespace quor_veldra
