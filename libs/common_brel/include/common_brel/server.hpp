// The local socket's name and the rule that maps it to a socket file, used by both ends, and the
// removal of a socket file left behind by an earlier run of the control app.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace common_brel {

/// An operating-system error: the errno value and its text.
struct OsError {
    int code = 0;
    std::string message;

    friend bool operator==(const OsError&, const OsError&) = default;
};

/// The error `code` with the system's text for it.
[[nodiscard]] OsError os_error(int code);

/// Debug form: "OsError { code: 13, message: \"Permission denied\" }".
[[nodiscard]] std::string to_debug_string(const OsError& e);

/// The control app's socket name, "quorveldra.sock" (no directory part).
[[nodiscard]] quor::Result<std::string, OsError> socket_name();

/// Where socket files go: "<run_user_root>/<uid>/" when that directory exists, else the user's own
/// folder `fallback_dir`, which lies in a folder everyone may write to: it is made with mode 0700 when
/// absent, and refused when it is a link, not a folder, another user's, or writable by others.
struct SocketDirs {
    std::string run_user_root = "/run/user";
    std::string fallback_dir;
    std::uint32_t uid = 0;

    /// The real directories and the calling user's id: "/run/user" and "/tmp/quorveldra-<uid>".
    [[nodiscard]] static SocketDirs system();
    /// `system()`, with both directories moved to QUOR_RUN_USER_ROOT when that is set, so that test
    /// runs of the two programs meet on a socket of their own.
    [[nodiscard]] static SocketDirs from_environment();
};

/// The socket file of `name`, decided afresh at each call (each connect and bind): the user's run
/// directory when its status can be read, the checked fallback folder when it does not exist, and
/// the error of the status query otherwise. A name with a NUL byte is refused.
[[nodiscard]] quor::Result<std::string, OsError> socket_path(std::string_view name,
                                                             const SocketDirs& dirs = SocketDirs::system());

/// Removes the socket file of `socket_name()` when something exists at its path that no server answers
/// on (a link itself, never what it points to), and then prints "Removed stale socket at <path>".
/// Nothing there is success; a file that accepts a connection is kept and is EADDRINUSE; a failed
/// removal is the error.
quor::Result<void, OsError> reset_socket(const SocketDirs& dirs = SocketDirs::system());

/// The lock file beside the socket file: "quorveldra.lock" in the socket's folder.
[[nodiscard]] quor::Result<std::string, OsError> instance_lock_path(
    const SocketDirs& dirs = SocketDirs::system());

/// Holds the lock file beside the socket file for the rest of the process, so that only one control
/// app of the user ever touches the socket. Taking it again in the same process succeeds at once; held
/// by another process, it is EWOULDBLOCK.
quor::Result<void, OsError> hold_instance_lock(const SocketDirs& dirs = SocketDirs::system());

}  // namespace common_brel
