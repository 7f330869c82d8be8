// Which maker of a virtual display still runs: the rule and its /proc reading.
#include "process_owner.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

namespace quor::platform {
namespace {

// Checks the text form of a display maker's identity, the reading of a process's stat line, and
// the verdict that compares the two. The table test takes `self` as the observing process: most
// cases share its uid, boot and namespace, so each verdict comes from the field that was changed.
// Process lookup is a function argument, so the table runs on a made-up process list, while the
// last test uses the real reader on a forked child.
const ProcessOwner self{1000, "6f0b5c1e-8a4f-4b3e-9a55-0d3c2f1e7a10", "4026531836", 500, 12345};

TEST(ProcessOwner, TextFormReadsBackAndOddTextIsRefused) {
    const ProcessOwner owner{1000, self.boot_id, "4026531836", 4242, 987654321};
    EXPECT_EQ(owner_text(owner), "1000 6f0b5c1e-8a4f-4b3e-9a55-0d3c2f1e7a10 4026531836 4242 987654321");
    EXPECT_EQ(parse_owner_text(owner_text(owner)), owner);
    for (const char* odd : {"", "1000 boot ns 4242", "1000 boot ns 4242 1 extra", "x boot ns 4242 1",
                            "1000 boot ns -4 1", "1000 boot ns 0 1", "1000 boot ns 4242 1.5"})
        EXPECT_EQ(parse_owner_text(odd), std::nullopt) << odd;
}

TEST(ProcessOwner, StatLinesWithOddCommandNames) {
    // The command name may itself hold spaces and parentheses, so the fields can only be counted
    // from the last closing one. Here S follows it as field 3, and the start time is field 22.
    const auto stat = parse_process_stat(
        "4242 (quor (veldra) x) S 1 4242 4242 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 9 0 987654321 1000 50");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->start_time, 987654321u);
    EXPECT_FALSE(stat->ended);
    const auto zombie =
        parse_process_stat("4242 (quor_veldra) Z 1 4242 4242 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 77 0 0");
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->ended);
    EXPECT_EQ(parse_process_stat("4242 quor_veldra S 1"), std::nullopt);
    // The name is well formed here, but the line ends before the start time.
    EXPECT_EQ(parse_process_stat("4242 (quor_veldra) S 1 2 3"), std::nullopt);
}

TEST(ProcessOwner, WhoStillRuns) {
    std::map<pid_t, ProcessStat> processes{{600, {777, false}}, {601, {888, true}}};
    const auto stat_of = [&](pid_t pid) -> std::optional<ProcessStat> {
        const auto it = processes.find(pid);
        if (it == processes.end()) return std::nullopt;
        return it->second;
    };
    struct Case {
        const char* what;
        ProcessOwner owner;
        OwnerLife life;
    };
    auto with = [](auto change) {
        ProcessOwner o{self.uid, self.boot_id, self.pid_namespace, 600, 777};
        change(o);
        return o;
    };
    // Pid 500 is not in the map, so "this process" can only be Running by comparison with `self`.
    // The last three match the live process 600 in pid and start time, yet stay Unknown.
    const std::vector<Case> cases = {
        {"a running process", with([](auto&) {}), OwnerLife::Running},
        {"no such process", with([](auto& o) { o.pid = 602; }), OwnerLife::Ended},
        {"its number handed to a later process", with([](auto& o) { o.start_time = 700; }), OwnerLife::Ended},
        {"ended, not yet waited for", with([](auto& o) {
             o.pid = 601;
             o.start_time = 888;
         }),
         OwnerLife::Ended},
        {"this process", self, OwnerLife::Running},
        {"an earlier process with this number", with([](auto& o) { o.pid = self.pid; }), OwnerLife::Ended},
        {"another user's", with([](auto& o) { o.uid = 1001; }), OwnerLife::Unknown},
        {"another boot's or machine's", with([](auto& o) { o.boot_id = "other"; }), OwnerLife::Unknown},
        {"another namespace's", with([](auto& o) { o.pid_namespace = "4026532000"; }), OwnerLife::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(owner_life(c.owner, self, stat_of), c.life) << c.what;
}

TEST(ProcessOwner, ThisProcessAndAChildThatEnds) {
    const auto me = this_process();
    ASSERT_TRUE(me);
    EXPECT_EQ(me->pid, ::getpid());
    EXPECT_EQ(me->uid, ::getuid());
    EXPECT_EQ(owner_life(*me, *me, read_process_stat), OwnerLife::Running);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must leave through _exit, or it would go on to run the remaining tests as a second
    // copy.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto stat = read_process_stat(child);
    ASSERT_TRUE(stat);
    ProcessOwner owner = *me;
    owner.pid = child;
    owner.start_time = stat->start_time;
    EXPECT_EQ(owner_life(owner, *me, read_process_stat), OwnerLife::Running);
    ::kill(child, SIGKILL);
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);  // a zombie still
    // WNOWAIT left the zombie in place with its old start time, so the verdict has to come from
    // its state.
    EXPECT_EQ(owner_life(owner, *me, read_process_stat), OwnerLife::Ended);
    ::waitpid(child, nullptr, 0);
    // Now it is reaped and the lookup itself finds nothing.
    EXPECT_EQ(owner_life(owner, *me, read_process_stat), OwnerLife::Ended);
}

}  // namespace
}  // namespace quor::platform
