/*
 * Works out where the server's socket file lives and keeps a second server from taking that place.
 * socket_path chooses the per-user run directory or a checked fallback folder, and both the
 * stale-socket clean-up and the instance lock derive their paths from it, so the same SocketDirs
 * must be used for both. The clean-up probes the socket by connecting to it, while the lock is
 * held by a descriptor that stays open for the life of the process.
 */
#include "common_brel/server.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "common_brel/debug_form.hpp"
#include "common_brel/local_socket.hpp"
#include "common_brel/owned_fd.hpp"

namespace common_brel {

OsError os_error(int code) {
    return OsError{code, std::strerror(code)};
}

namespace {

OsError refused(const std::string& folder, const std::string& why) {
    return OsError{EACCES, "socket folder " + folder + " " + why};
}

// The user's own folder in a place where anyone may create entries: anything else there could hand
// the socket to another user.
quor::Result<void, OsError> private_folder(const std::string& folder, std::uint32_t uid) {
    // A folder that already exists is no error here; the checks below decide whether it will do.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return quor::Err{os_error(errno)};
    struct stat st {};
    // lstat looks at the entry itself. stat would follow a link and report the owner and mode of
    // its target, and the link test below could never match.
    if (::lstat(folder.c_str(), &st) != 0) return quor::Err{os_error(errno)};
    if (S_ISLNK(st.st_mode)) return quor::Err{refused(folder, "is a link")};
    if (!S_ISDIR(st.st_mode)) return quor::Err{refused(folder, "is not a folder")};
    if (st.st_uid != uid) return quor::Err{refused(folder, "belongs to user " + std::to_string(st.st_uid))};
    // Mode 0755 passes, as others may only read and enter; 0775 and 0777 are refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return quor::Err{refused(folder, "is writable by others")};
    return {};
}

// Whether a server takes connections on the socket file. A socket whose server has gone refuses, and
// so does any other kind of file; a full backlog still means a live server.
quor::Result<bool, OsError> answers(const std::string& path) {
    auto addr = unix_address(path);
    if (!addr) return false;
    // Non-blocking, so that a full listen queue answers EAGAIN at once and the probe does not wait
    // for room.
    OwnedFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.valid()) return quor::Err{os_error(errno)};
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) return true;
    // An interrupted probe counts as live, so an undecided case leaves the socket file alone.
    // ECONNREFUSED and ENOENT give false.
    return errno == EAGAIN || errno == EINPROGRESS || errno == EINTR;
}

}  // namespace

std::string to_debug_string(const OsError& e) {
    return "OsError { code: " + std::to_string(e.code) + ", message: " + debug_quoted(e.message) + " }";
}

quor::Result<std::string, OsError> socket_name() {
    return std::string("quorveldra.sock");
}

SocketDirs SocketDirs::system() {
    SocketDirs dirs;
    dirs.uid = static_cast<std::uint32_t>(::getuid());
    // For uid 1000 this is /tmp/quorveldra-1000, so users do not share a fallback folder.
    dirs.fallback_dir = "/tmp/quorveldra-" + std::to_string(dirs.uid);
    return dirs;
}

SocketDirs SocketDirs::from_environment() {
    SocketDirs dirs = system();
    // An empty variable counts as unset. With the root set to /x and uid 1000, socket_path tries
    // /x/1000 first and then /x itself, which has to pass the private_folder checks.
    if (const char* root = std::getenv("QUOR_RUN_USER_ROOT"); root != nullptr && *root != '\0') {
        dirs.run_user_root = root;
        dirs.fallback_dir = root;
    }
    return dirs;
}

quor::Result<std::string, OsError> socket_path(std::string_view name, const SocketDirs& dirs) {
    // A path handed on through c_str() ends at the first NUL and would name a different file from
    // the string.
    if (name.find('\0') != std::string_view::npos) {
        return quor::Err{OsError{EINVAL, "special directory-bound names cannot contain interior nuls"}};
    }
    const std::string run_dir = dirs.run_user_root + "/" + std::to_string(dirs.uid);
    struct stat st {};
    if (::stat(run_dir.c_str(), &st) == 0) return run_dir + "/" + std::string(name);
    // Only a missing run directory leads to the fallback; another failure, such as EACCES, is
    // returned and does not quietly move the socket elsewhere.
    if (errno != ENOENT) return quor::Err{os_error(errno)};
    if (auto checked = private_folder(dirs.fallback_dir, dirs.uid); !checked)
        return quor::Err{checked.error()};
    return dirs.fallback_dir + "/" + std::string(name);
}

quor::Result<void, OsError> reset_socket(const SocketDirs& dirs) {
    auto name = socket_name();
    if (!name) return quor::Err{name.error()};
    auto path = socket_path(*name, dirs);
    if (!path) return quor::Err{path.error()};
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) return {};
    // A running server's socket is never taken from it, whoever asks.
    auto live = answers(*path);
    if (!live) return quor::Err{live.error()};
    if (*live) return quor::Err{OsError{EADDRINUSE, "a server answers on " + *path}};
    if (::unlink(path->c_str()) != 0) return quor::Err{os_error(errno)};
    std::printf("Removed stale socket at %s\n", path->c_str());
    // Shows the line at once even when stdout is a pipe or a file and so fully buffered.
    std::fflush(stdout);
    return {};
}

quor::Result<std::string, OsError> instance_lock_path(const SocketDirs& dirs) {
    auto name = socket_name();
    if (!name) return quor::Err{name.error()};
    auto path = socket_path(*name, dirs);
    if (!path) return quor::Err{path.error()};
    // The slash is kept, so /x/1000/quorveldra.sock becomes /x/1000/quorveldra.lock.
    return path->substr(0, path->rfind('/') + 1) + "quorveldra.lock";
}

quor::Result<void, OsError> hold_instance_lock(const SocketDirs& dirs) {
    auto path = instance_lock_path(dirs);
    if (!path) return quor::Err{path.error()};
    // Kept open until the process ends: the kernel lets the lock go however the process ends, so a
    // lock file left behind never stands in the next start's way.
    static std::mutex mutex;
    // Allocated and never deleted, so no static destructor closes the descriptors, and with them
    // the locks, while the process is still shutting down.
    static auto* const held = new std::map<std::string, OwnedFd>();
    std::lock_guard lock(mutex);
    // A flock lock belongs to the open file, not to the process: a second open of the same path
    // would collide with our own lock. The map lets a repeated call succeed.
    if (held->contains(*path)) return {};
    OwnedFd fd(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.valid()) return quor::Err{os_error(errno)};
    int rc = 0;
    do {
        rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Copied first, as building the message below may change errno.
        const int code = errno;
        if (code == EWOULDBLOCK) return quor::Err{OsError{code, "another process holds " + *path}};
        return quor::Err{os_error(code)};
    }
    // The lock lives as long as this descriptor; on the error returns above, fd closes itself.
    held->emplace(*path, std::move(fd));
    return {};
}

}  // namespace common_brel
