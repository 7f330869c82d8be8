/*
 * Checks with real files, sockets and locks where the server's socket is placed, when a leftover
 * at that path is cleared away and how a lock file keeps a second process out. The fixture points
 * a SocketDirs into a temporary folder, and its tests pass this to the path, reset and lock
 * functions and compare the result with what is on disk. Its static helpers play the other side: a
 * dead server, a live one, a client or a rival lock holder. The run directory is missing at first,
 * so paths land in the fallback folder until a test creates run_dir().
 */
#include "common_brel/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace common_brel {
namespace {

namespace fs = std::filesystem;

// GoogleTest builds a new fixture object for each test, so each one works in a folder of its own
// and a socket or lock file left by one cannot disturb the next.
class SocketDirsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the folder's final name over the six X's, so the template must be a
        // writable string and is copied to root only after the call.
        std::string tmpl = (fs::temp_directory_path() / "quor-brel-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        root = tmpl;
        dirs.run_user_root = (root / "run").string();
        dirs.fallback_dir = (root / "tmp").string();
        dirs.uid = static_cast<std::uint32_t>(::getuid());
        // Only the fallback folder is created here; "run" stays missing so that tests decide which
        // branch of the path rule applies.
        fs::create_directories(root / "tmp");
    }
    void TearDown() override { fs::remove_all(root); }

    // The per-user folder that wins over the fallback once it exists, for example <root>/run/1000
    // for user 1000.
    fs::path run_dir() const { return root / "run" / std::to_string(dirs.uid); }

    // Leaves a socket file behind the way a killed server does: bound, closed, never unlinked.
    static bool bind_unix(const std::string& path, bool keep_open = false) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0) return false;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The address was zeroed and the copy stops one byte short, so the path stays terminated
        // even when it fills the field.
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        if (!keep_open) ::close(fd);
        return ok;
    }

    // A server of the test's own on `path`, its listen queue `backlog` long.
    static int listen_unix(const std::string& path, int backlog = 16) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, backlog) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // A connection to `path` that does not wait: 0 when it was taken, else the errno.
    static int try_connect(const std::string& path, std::vector<int>& keep) {
        // On a blocking socket, connect would wait while the server's queue is full; SOCK_NONBLOCK
        // turns that wait into EAGAIN.
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
        const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 ? 0 : errno;
        // The descriptor is kept after a failed connect too, so the caller has to close everything
        // in `keep`.
        keep.push_back(fd);
        return rc;
    }
    // Holds `path` locked as another process would: through a descriptor of its own.
    static int lock_as_another(const std::string& path) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // flock ties the lock to the open file description, so a second open within this same
        // process conflicts just as one from another process does. The lock lasts until the
        // returned descriptor is closed.
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    fs::path root;
    SocketDirs dirs;
};

TEST(SocketName, IsTheFixedName) {
    EXPECT_EQ(socket_name().value(), "quorveldra.sock");
}

TEST_F(SocketDirsTest, PathRule) {
    // The same call gives two answers: the fallback folder while run_dir() is missing, then
    // run_dir() as soon as it exists.
    EXPECT_EQ(socket_path("quorveldra.sock", dirs).value(), (root / "tmp" / "quorveldra.sock").string());
    fs::create_directories(run_dir());
    EXPECT_EQ(socket_path("quorveldra.sock", dirs).value(), (run_dir() / "quorveldra.sock").string());
}

TEST_F(SocketDirsTest, OtherStatusFailureFailsThePath) {
    // With a plain file in place of "run", looking up run/<uid> fails with ENOTDIR. Unlike a
    // missing folder, this must not lead to the fallback. The temporary stream closes the file at
    // the end of the statement.
    std::ofstream(root / "run") << "not a directory";
    auto path = socket_path("quorveldra.sock", dirs);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().code, ENOTDIR);
    EXPECT_EQ(to_debug_string(path.error()),
              "OsError { code: " + std::to_string(ENOTDIR) + ", message: \"Not a directory\" }");
}

TEST_F(SocketDirsTest, NameWithNulIsRefused) {
    // The explicit length keeps the NUL inside the name; built from the bare literal, the view
    // would end after "a".
    auto path = socket_path(std::string_view("a\0b", 3), dirs);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message, "special directory-bound names cannot contain interior nuls");
}

// Runs against the machine's real directories, so the expected path depends on whether the user's
// run directory exists. For user 1000 without one it is /tmp/quorveldra-1000/quorveldra.sock.
TEST(SocketPath, RealRuleUsesTheUsersRunDirectoryWhenItExists) {
    const std::string run_dir = "/run/user/" + std::to_string(::getuid());
    struct stat st {};
    const bool exists = ::stat(run_dir.c_str(), &st) == 0;
    EXPECT_EQ(socket_path("quorveldra.sock").value(),
              exists ? run_dir + "/quorveldra.sock"
                     : "/tmp/quorveldra-" + std::to_string(::getuid()) + "/quorveldra.sock");
}

TEST_F(SocketDirsTest, EnvironmentMovesBothDirectoriesSoBothProgramsMeet) {
    ::setenv("QUOR_RUN_USER_ROOT", root.c_str(), 1);
    // The variable is read during this call, so it can be unset right after and does not leak into
    // later tests.
    const SocketDirs moved = SocketDirs::from_environment();
    ::unsetenv("QUOR_RUN_USER_ROOT");
    EXPECT_EQ(moved.run_user_root, root.string());
    EXPECT_EQ(moved.fallback_dir, root.string());
    // Both directories are now root itself. As root/<uid> does not exist, the fallback applies and
    // the socket lies directly in root.
    EXPECT_EQ(socket_path("quorveldra.sock", moved).value(), (root / "quorveldra.sock").string());
    EXPECT_EQ(SocketDirs::from_environment().run_user_root, "/run/user");
}

TEST_F(SocketDirsTest, NothingThereIsSuccessWithoutALine) {
    ::testing::internal::CaptureStdout();
    auto r = reset_socket(dirs);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(r);
}

TEST_F(SocketDirsTest, StaleSocketIsRemovedAndTheNameCanBeBoundAgain) {
    fs::create_directories(run_dir());
    const std::string path = (run_dir() / "quorveldra.sock").string();
    ASSERT_TRUE(bind_unix(path));
    ASSERT_FALSE(bind_unix(path));  // the stale file still takes the name
    ::testing::internal::CaptureStdout();
    auto r = reset_socket(dirs);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Removed stale socket at " + path + "\n");
    EXPECT_TRUE(r);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(bind_unix(path));
}

TEST_F(SocketDirsTest, ASocketAServerAnswersOnIsNeverRemoved) {
    const std::string path = (root / "tmp" / "quorveldra.sock").string();
    // The second round covers a server that is alive but too busy to take a connection: a full
    // queue must count as an answer, not as a stale file.
    for (const bool full_queue : {false, true}) {
        const int server = listen_unix(path, full_queue ? 0 : 16);
        ASSERT_GE(server, 0);
        std::vector<int> clients;
        if (full_queue) {
            while (try_connect(path, clients) == 0) ASSERT_LT(clients.size(), 1000U);
            // The loop above ends on any failure; this further attempt confirms that the reason is
            // the full queue.
            ASSERT_EQ(try_connect(path, clients), EAGAIN);
        }
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        ::testing::internal::CaptureStdout();
        auto r = reset_socket(dirs);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << full_queue;
        ASSERT_FALSE(r) << full_queue;
        EXPECT_EQ(r.error().code, EADDRINUSE);
        EXPECT_EQ(r.error().message, "a server answers on " + path);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        // An unchanged inode number shows that the file was left in place, not removed and made
        // anew under the same name.
        EXPECT_EQ(after.st_ino, before.st_ino) << full_queue;
        if (!full_queue) {
            // Still the server's: a renderer reaches it.
            EXPECT_EQ(try_connect(path, clients), 0);
            // The connection just made is already queued, so this accept does not block.
            const int accepted = ::accept(server, nullptr, nullptr);
            EXPECT_GE(accepted, 0);
            ::close(accepted);
        }
        for (int fd : clients) ::close(fd);
        ::close(server);
        // Once its server has gone, the same file is stale.
        ::testing::internal::CaptureStdout();
        // This removal also frees the path, which the next round has to bind again.
        EXPECT_TRUE(reset_socket(dirs));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Removed stale socket at " + path + "\n");
    }
}

TEST_F(SocketDirsTest, TheInstanceLockBesideTheSocketBelongsToOneProcessAtATime) {
    const std::string lock = (root / "tmp" / "quorveldra.lock").string();
    EXPECT_EQ(instance_lock_path(dirs).value(), lock);
    fs::create_directories(run_dir());
    EXPECT_EQ(instance_lock_path(dirs).value(), (run_dir() / "quorveldra.lock").string());
    // Returns to the fallback folder, where `lock` lies. fs::remove takes only an empty directory,
    // so this also relies on instance_lock_path having created nothing in it.
    fs::remove(run_dir());

    // Held elsewhere: refused, and not taken later behind the holder's back.
    const int other = lock_as_another(lock);
    ASSERT_GE(other, 0);
    auto refused = hold_instance_lock(dirs);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EWOULDBLOCK);
    EXPECT_EQ(refused.error().message, "another process holds " + lock);
    ::close(other);

    // Closing the other descriptor released its lock, so the same call that was refused now
    // succeeds.
    ASSERT_TRUE(hold_instance_lock(dirs));
    EXPECT_TRUE(hold_instance_lock(dirs));  // this process holds it already
    EXPECT_LT(lock_as_another(lock), 0);
    // A process of its own sees it taken too.
    const std::string command = "flock --nonblock " + lock + " true";
    // The flock command exits with 0 only if it gets the lock and can run `true`, so a non-zero
    // status means it was refused.
    EXPECT_NE(std::system(command.c_str()), 0);
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600U);
}

TEST_F(SocketDirsTest, AnyKindOfFileIsRemovedButADirectoryIsAnError) {
    const auto path = root / "tmp" / "quorveldra.sock";
    std::ofstream(path) << "left over";
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(reset_socket(dirs));
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fs::exists(path));

    // A directory now takes the socket's name: the reset must fail, print nothing and leave it
    // there.
    fs::create_directories(path);
    ::testing::internal::CaptureStdout();
    auto r = reset_socket(dirs);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_FALSE(r);
    // Only a failure code is required, since the errno for unlinking a directory differs between
    // systems.
    EXPECT_NE(r.error().code, 0);
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(SocketDirsTest, AMissingFallbackFolderIsMadeForTheUserAlone) {
    dirs.fallback_dir = (root / "private").string();
    EXPECT_EQ(socket_path("quorveldra.sock", dirs).value(), (root / "private" / "quorveldra.sock").string());
    struct stat st {};
    // lstat does not follow links, so the checks below apply to the folder itself.
    ASSERT_EQ(::lstat(dirs.fallback_dir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700U);
    EXPECT_EQ(st.st_uid, dirs.uid);
}

TEST_F(SocketDirsTest, AFallbackFolderThatCouldHandTheSocketToOthersIsRefused) {
    const fs::path folder = root / "private";
    struct Case {
        const char* what;
        std::function<void()> make;
        // The end of the expected error message, after the folder's path.
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a link to a folder of ours", [&] { fs::create_directory_symlink(root / "tmp", folder); },
         "is a link"},
        {"a dangling link", [&] { fs::create_symlink("/nonexistent", folder); }, "is a link"},
        {"a file", [&] { std::ofstream(folder) << "x"; }, "is not a folder"},
        {"a folder others may write to",
         [&] {
             fs::create_directory(folder);
             // Set in a separate step because the umask could strip the write bits from a newly
             // created folder.
             fs::permissions(folder, fs::perms::all);
         },
         "is writable by others"},
    };
    // Only root may give a folder to another user, so this case is left out for ordinary users.
    if (::geteuid() == 0) {
        cases.push_back({"another user's folder",
                         [&] {
                             fs::create_directory(folder);
                             // A failed ASSERT leaves only this lambda; the loop that called it
                             // goes on.
                             ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
                         },
                         "belongs to user 65534"});
    }
    dirs.fallback_dir = folder.string();
    for (const Case& c : cases) {
        c.make();
        auto path = socket_path("quorveldra.sock", dirs);
        ASSERT_FALSE(path) << c.what;
        EXPECT_EQ(path.error().code, EACCES) << c.what;
        EXPECT_EQ(path.error().message, "socket folder " + folder.string() + " " + c.reason) << c.what;
        // The reset depends on the same path rule, so a refused folder makes it fail as well.
        EXPECT_FALSE(reset_socket(dirs)) << c.what;
        // Frees the name for the next case. For a link this deletes the link alone, so root/tmp
        // survives the first case.
        fs::remove_all(folder);
    }
}

TEST_F(SocketDirsTest, AStaleLinkIsRemovedAndWhatItPointsToIsKept) {
    const auto path = root / "tmp" / "quorveldra.sock";
    const auto target = root / "target";
    std::ofstream(target) << "keep";
    // One link dangles and the other leads to a real file; both must be treated as leftovers
    // without touching the target.
    for (const fs::path& to : {fs::path("/nonexistent"), target}) {
        fs::create_symlink(to, path);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(reset_socket(dirs));
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "Removed stale socket at " + path.string() + "\n");
        // symlink_status looks at the link itself. A plain exists(path) follows it and would
        // report a dangling link as gone even if it were still there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        EXPECT_TRUE(bind_unix(path.string()));
        // Removes the socket file just bound, or the next round could not create its link.
        fs::remove(path);
    }
    EXPECT_TRUE(fs::is_regular_file(target));
}

}  // namespace
}  // namespace common_brel
