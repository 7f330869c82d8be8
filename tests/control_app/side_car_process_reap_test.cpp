// A stop that comes just after the renderer has ended by itself must signal nothing by pid: once a
// child is reaped its pid may be another process's. The calls that reap or signal by pid are wrapped
// here (this executable's own definitions come before the C library's): each reap is recorded and
// then held for a while, so that the stop lands in the gap after it, and every signal by pid is
// checked against the reaped children. (A pidfd of a reaped child names no process at all.)
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <mutex>
#include <set>

#include "test_support.hpp"
#include "utils/side_car_process.hpp"

namespace {

std::mutex g_mutex;
std::set<pid_t> g_reaped;  // children reaped, by either call
std::atomic<int> g_late_signals{0};
std::atomic<bool> g_just_reaped{false};
std::atomic<bool> g_watching{false};

void after_reap(pid_t pid) {
    if (!g_watching || pid <= 0) return;
    {
        std::lock_guard lock(g_mutex);
        g_reaped.insert(pid);
    }
    g_just_reaped = true;
    ::usleep(500 * 1000);  // the gap in which the test fires its stop
}

}  // namespace

extern "C" pid_t waitpid(pid_t pid, int* status, int options) {
    auto got = static_cast<pid_t>(::syscall(SYS_wait4, pid, status, options, nullptr));
    if (got > 0 && status && (WIFEXITED(*status) || WIFSIGNALED(*status))) after_reap(got);
    return got;
}

extern "C" int waitid(idtype_t type, id_t id, siginfo_t* info, int options) {
    int rc = static_cast<int>(::syscall(SYS_waitid, type, id, info, options, nullptr));
    if (rc == 0 && (options & WNOWAIT) == 0 && info && info->si_pid > 0) after_reap(info->si_pid);
    return rc;
}

extern "C" int kill(pid_t pid, int sig) {
    if (g_watching && pid > 0) {
        std::lock_guard lock(g_mutex);
        if (g_reaped.count(pid) != 0) ++g_late_signals;
    }
    return static_cast<int>(::syscall(SYS_kill, pid, sig));
}

namespace quor_veldra {
namespace {

TEST(SideCarProcessReapTest, AStopRightAfterTheRendererEndedSignalsNoReapedChild) {
    test::LogCapture capture;
    test::TempDir dir;
    auto path = test::write_script(dir.path() / "quor_tavrik", "exit 3");
    g_watching = true;
    SidecarProcess sidecar(path.string());
    auto [tx, rx] = common_brel::channel<std::optional<std::string>>();
    ASSERT_TRUE(sidecar.run({}, std::move(tx)));
    ASSERT_TRUE(test::eventually([] { return g_just_reaped.load(); }));
    sidecar.stop();  // the renderer is gone, its supervisor has not yet seen it
    ASSERT_TRUE(test::eventually([&] { return !sidecar.running(); }));
    g_watching = false;
    EXPECT_EQ(g_late_signals.load(), 0);
    EXPECT_TRUE(capture.contains("INFO: Process exited with status: ExitStatus(unix_wait_status(768))"));
}

}  // namespace
}  // namespace quor_veldra
