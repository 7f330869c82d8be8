#include "common_brel/server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common_brel/debug_form.hpp"

namespace common_brel {
namespace {

OsError os_error(int code) {
    return OsError{code, std::strerror(code)};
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
    return dirs;
}

SocketDirs SocketDirs::from_environment() {
    SocketDirs dirs = system();
    if (const char* root = std::getenv("QUOR_RUN_USER_ROOT"); root != nullptr && *root != '\0') {
        dirs.run_user_root = root;
        dirs.fallback_dir = root;
    }
    return dirs;
}

quor::Result<std::string, OsError> socket_path(std::string_view name, const SocketDirs& dirs) {
    if (name.find('\0') != std::string_view::npos) {
        return quor::Err{OsError{EINVAL, "special directory-bound names cannot contain interior nuls"}};
    }
    const std::string run_dir = dirs.run_user_root + "/" + std::to_string(dirs.uid);
    struct stat st {};
    if (::stat(run_dir.c_str(), &st) == 0) return run_dir + "/" + std::string(name);
    if (errno == ENOENT) return dirs.fallback_dir + "/" + std::string(name);
    return quor::Err{os_error(errno)};
}

quor::Result<void, OsError> reset_socket(const SocketDirs& dirs) {
    auto name = socket_name();
    if (!name) return quor::Err{name.error()};
    auto path = socket_path(*name, dirs);
    if (!path) return quor::Err{path.error()};
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return {};
    if (::unlink(path->c_str()) != 0) return quor::Err{os_error(errno)};
    std::printf("Removed stale socket at %s\n", path->c_str());
    std::fflush(stdout);
    return {};
}

}  // namespace common_brel
