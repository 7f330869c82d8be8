/*
 * Runs small scripts in place of the renderer and checks what a start, a failed start and a stop
 * leave behind. Each test puts a program in its own temporary folder, gives the path to a
 * TavrikService and starts it with the sender of a fresh channel. The outcome is then read from
 * that channel, from running() and from the captured log. The channel ends with the supervisor, so
 * draining it doubles as the wait for the end of a run. Output lines may be logged later than
 * that, so tests that need them poll the log.
 */
#include "utils/side_car_process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common_brel/json.hpp"
#include "services/tavrik_service.hpp"
#include "test_support.hpp"

namespace quor_veldra {
namespace {

using test::eventually;

std::vector<std::string> drain(common_brel::Receiver<std::optional<std::string>>& rx) {
    std::vector<std::string> texts;
    while (auto v = rx.recv_for(std::chrono::seconds(20))) texts.push_back(v->value_or("<none>"));
    return texts;
}

common_brel::CliArgs sample_args() {
    common_brel::CliArgs args;
    common_brel::RenderingWindow w;
    w.id = 7;
    w.name = "Display 7";
    w.monitor_handle_name = "DUMMY1";
    // Quotes of both kinds and a double blank would come out changed if the arguments were ever
    // split or unquoted by a shell on their way.
    w.friendly_name = "it's \"quoted\" and  blank";
    args.monitor = w;
    args.ar_device = "13080";
    return args;
}

TEST(SideCarProcessTest, FailuresReachThePageAndTheLog) {
    struct Case {
        std::string name;
        std::string content;  // empty: no file
        std::string page_text_prefix;
        std::string log_prefix;
    };
    // On Linux code 2 is ENOENT and code 8 is ENOEXEC. The second content has the ELF magic but no
    // valid header behind it; its literal is split because "\x7fE" would be read as one longer hex
    // escape.
    std::vector<Case> cases{
        {"missing", "", "Failed to start Tavrik: OsError { code: 2,",
         "ERROR: Failed to start subprocess: OsError { code: 2,"},
        {"not_a_program",
         "\x7f"
         "ELFgarbage",
         "Failed to start Tavrik: OsError { code: 8,",
         "ERROR: Failed to start subprocess: OsError { code: 8,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        test::TempDir dir;
        auto path = dir.path() / "quor_tavrik";
        // A stream creates the file without execute permission. Getting as far as code 8, and not
        // a permission error, needs the mode to be set before the start.
        if (!c.content.empty()) std::ofstream(path) << c.content;
        TavrikService service(path.string());
        auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
        service.start_tavrik(sample_args(), std::move(tx));
        auto texts = drain(rx);
        // A failed start sends exactly one text, and then the channel ends.
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_TRUE(texts[0].starts_with(c.page_text_prefix)) << texts[0];
        EXPECT_TRUE(eventually([&] { return !service.sidecar.running(); }));
        bool logged = false;
        for (const auto& l : capture.lines()) logged = logged || l.starts_with(c.log_prefix);
        EXPECT_TRUE(logged);
        if (!c.content.empty()) {
            auto perms = std::filesystem::status(path).permissions();
            EXPECT_EQ(perms, static_cast<std::filesystem::perms>(0755));
        }
    }
}

TEST(SideCarProcessTest, CommandLineIsExactAndOutputLinesAreLogged) {
    test::LogCapture capture;
    test::TempDir dir;
    // Covers the ways a line can arrive: ended by CR LF, holding a byte that is not UTF-8 (octal
    // 377 is 0xFF), on standard error, and as a last line without a line feed.
    auto path = test::write_script(dir.path() / "quor_tavrik",
                                   "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\"; done\n"
                                   "printf 'windows line\\r\\n'\n"
                                   "printf 'bad \\377 byte\\nafter bad\\n'\n"
                                   "echo oops >&2\n"
                                   "printf 'no line feed'\n"
                                   "exit 3");
    // Takes away any execute bit, so the script can run only if the service puts it back; the last
    // check expects 0755.
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    TavrikService service(path.string());
    auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
    service.start_tavrik(sample_args(), std::move(tx));
    EXPECT_TRUE(drain(rx).empty());  // the channel ends with the supervisor, having carried nothing
    EXPECT_FALSE(service.sidecar.running());
    // These are the last lines of the two streams, so the checks below count on the earlier lines
    // being logged by now.
    ASSERT_TRUE(eventually([&] {
        return capture.contains("INFO: [stdout] no line feed") && capture.contains("INFO: [stderr] oops");
    }));
    EXPECT_TRUE(capture.contains("INFO: [stdout] arg=--"));
    EXPECT_TRUE(capture.contains("INFO: [stdout] arg=--json"));
    // The script prints one line per argument, so finding the whole JSON on one line shows that it
    // arrived as a single, unchanged argument.
    EXPECT_TRUE(capture.contains("INFO: [stdout] arg=" + common_brel::to_json(sample_args())));
    EXPECT_TRUE(capture.contains("INFO: [stdout] windows line"));
    // The bad byte is logged as U+FFFD, which is EF BF BD in UTF-8, and reading goes on with the
    // next line.
    EXPECT_TRUE(capture.contains("INFO: [stdout] bad \xEF\xBF\xBD byte"));
    EXPECT_TRUE(capture.contains("INFO: [stdout] after bad"));
    EXPECT_TRUE(capture.contains("INFO: [stderr] oops"));
    // A wait status keeps the exit code in its second byte: 3 * 256 = 768.
    EXPECT_TRUE(capture.contains("INFO: Process exited with status: ExitStatus(unix_wait_status(768))"));
    EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<std::filesystem::perms>(0755));
}

TEST(SideCarProcessTest, TheRendererInheritsNoDescriptorButItsOutput) {
    // A descriptor the app holds without close-on-exec (a listening socket of the web view, say)
    // must not live on in the renderer, which can outlive the app.
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null_fd, 0);
    // F_DUPFD returns the lowest free number from 200 up, with close-on-exec off. A number that
    // high is unlikely to be one the shell opens for itself.
    const int held = ::fcntl(null_fd, F_DUPFD, 200);
    ::close(null_fd);
    ASSERT_GE(held, 200);
    test::LogCapture capture;
    test::TempDir dir;
    const auto n = std::to_string(held);
    // Both branches print, so a script that never ran cannot pass for a closed descriptor. $$ is
    // the shell's own pid.
    auto path =
        test::write_script(dir.path() / "quor_tavrik",
                           "if [ -e /proc/$$/fd/" + n + " ]; then echo fd=open; else echo fd=closed; fi");
    TavrikService service(path.string());
    auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
    service.start_tavrik(sample_args(), std::move(tx));
    // The descriptor has to stay open here until the script has ended, or there would be nothing
    // to inherit.
    EXPECT_TRUE(drain(rx).empty());  // ends with the supervisor
    ::close(held);
    // The output readers may log after the exit line: wait for the answer itself.
    ASSERT_TRUE(eventually([&] {
        return capture.contains("INFO: [stdout] fd=closed") || capture.contains("INFO: [stdout] fd=open");
    }));
    EXPECT_TRUE(capture.contains("INFO: [stdout] fd=closed"));
    EXPECT_FALSE(capture.contains("INFO: [stdout] fd=open"));
}

TEST(SideCarProcessTest, StopKillsTheRendererAndALaterStartWorks) {
    test::LogCapture capture;
    test::TempDir dir;
    // With exec, sleep takes over the shell's process, so no child is left behind holding the
    // output pipes when that process is killed.
    auto path = test::write_script(dir.path() / "quor_tavrik", "echo started\nexec sleep 600");
    TavrikService service(path.string());
    service.sidecar.stop();  // nothing running: no effect on the start below
    auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
    service.start_tavrik(sample_args(), std::move(tx));
    EXPECT_TRUE(service.sidecar.running());
    ASSERT_TRUE(eventually([&] { return capture.contains("INFO: [stdout] started"); }));
    service.sidecar.stop();
    // A requested stop is not a failure, so the page gets no text.
    EXPECT_TRUE(drain(rx).empty());
    EXPECT_FALSE(service.sidecar.running());
    EXPECT_TRUE(capture.contains("INFO: Process terminated via shutdown signal"));

    auto [tx2, rx2] = common_brel::channel<std::optional<std::string>>();
    service.start_tavrik(sample_args(), std::move(tx2));
    EXPECT_TRUE(service.sidecar.running());
    service.sidecar.stop();
    EXPECT_TRUE(drain(rx2).empty());
    // One line for each of the two renderers stopped; the stop before the first start logged none.
    EXPECT_EQ(capture.count("INFO: Process terminated via shutdown signal"), 2u);
}

TEST(SideCarProcessTest, SecondStartIsRefusedEvenBeforeTheFirstHasStarted) {
    test::LogCapture capture;
    test::TempDir dir;
    auto path = test::write_script(dir.path() / "quor_tavrik", "echo once\nexec sleep 600");
    TavrikService service(path.string());
    auto [tx1, rx1] = common_brel::channel<std::optional<std::string>>();
    auto [tx2, rx2] = common_brel::channel<std::optional<std::string>>();
    service.start_tavrik(sample_args(), std::move(tx1));
    service.start_tavrik(sample_args(), std::move(tx2));  // right away: the first is still starting
    EXPECT_TRUE(capture.contains("INFO: Tavrik is already running"));
    EXPECT_FALSE(rx2.recv_for(std::chrono::seconds(5)).has_value());
    // An empty receive could also be a timeout, so this tells that the channel really ended.
    EXPECT_TRUE(rx2.closed());  // the refused call held its only sender
    ASSERT_TRUE(eventually([&] { return capture.contains("INFO: [stdout] once"); }));
    service.sidecar.stop();
    EXPECT_TRUE(drain(rx1).empty());
    // Counted after the first run is over: a second renderer would have printed the same line
    // again.
    EXPECT_EQ(capture.count("INFO: [stdout] once"), 1u);
}

TEST(SideCarProcessTest, StopRightAfterStartStillKillsThatRenderer) {
    test::LogCapture capture;
    test::TempDir dir;
    auto path = test::write_script(dir.path() / "quor_tavrik", "exec sleep 600");
    TavrikService service(path.string());
    auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
    service.start_tavrik(sample_args(), std::move(tx));
    service.sidecar.stop();  // before the supervisor has begun to wait
    EXPECT_TRUE(drain(rx).empty());
    // Had the early stop been lost, the drain would have given up after 20 seconds with the script
    // still asleep, and this would fail.
    EXPECT_FALSE(service.sidecar.running());
    EXPECT_TRUE(capture.contains("INFO: Process terminated via shutdown signal"));
}

}  // namespace
}  // namespace quor_veldra
