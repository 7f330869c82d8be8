// Who made a virtual display, in a form another process can check: whether that maker still runs.
// A process is named by its user, the boot and process-number namespace it runs in, its number and
// its start time, so a number handed on to a later process never passes for the maker.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quor::platform {

struct ProcessOwner {
    uid_t uid = 0;
    std::string boot_id;        ///< /proc/sys/kernel/random/boot_id
    std::string pid_namespace;  ///< the inode of /proc/self/ns/pid
    pid_t pid = 0;
    std::uint64_t start_time = 0;  ///< clock ticks after boot (/proc/<pid>/stat, field 22)

    friend bool operator==(const ProcessOwner&, const ProcessOwner&) = default;
};

/// "uid boot-id pid-namespace pid start-time".
[[nodiscard]] std::string owner_text(const ProcessOwner& owner);
/// The owner written by `owner_text`; none for anything else.
[[nodiscard]] std::optional<ProcessOwner> parse_owner_text(std::string_view text);

/// What /proc tells of a running process.
struct ProcessStat {
    std::uint64_t start_time = 0;
    /// Ended and waiting for its parent (zombie or dead): it holds nothing any more.
    bool ended = false;
};
/// Parses the text of /proc/<pid>/stat; none when it is not one.
[[nodiscard]] std::optional<ProcessStat> parse_process_stat(std::string_view text);
/// /proc/<pid>/stat of a process, none when there is no such process.
[[nodiscard]] std::optional<ProcessStat> read_process_stat(pid_t pid);

/// This process; none when /proc does not tell.
[[nodiscard]] std::optional<ProcessOwner> this_process();

enum class OwnerLife {
    Running,
    Ended,
    /// Another user's, or another machine's, boot's or namespace's process: not ours to judge.
    Unknown,
};

/// Whether `owner` still runs, asked from the process `self`; `stat_of` reads a process of this
/// machine (`read_process_stat`).
[[nodiscard]] OwnerLife owner_life(const ProcessOwner& owner, const ProcessOwner& self,
                                   const std::function<std::optional<ProcessStat>(pid_t)>& stat_of);

}  // namespace quor::platform
