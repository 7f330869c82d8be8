// The store's file form (hex of a best-compression zlib stream of the compact encoding), reads of
// bad files as absent with the default written back, and writes that leave no partial file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "webui/testing.hpp"
#include "webui/webui.hpp"

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Puts something that is not a regular file at `path`.
enum class Odd { Fifo, Device, Socket, Folder };
const char* odd_name(Odd odd) {
    switch (odd) {
        case Odd::Fifo:
            return "fifo";
        case Odd::Device:
            return "device";
        case Odd::Socket:
            return "socket";
        case Odd::Folder:
            return "folder";
    }
    return "?";
}
// Keeps a bound socket open while it lives.
struct OddFile {
    OddFile(Odd odd, const std::filesystem::path& path) {
        switch (odd) {
            case Odd::Fifo:
                EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                break;
            case Odd::Device:
                std::filesystem::create_symlink("/dev/zero", path);
                break;
            case Odd::Socket: {
                socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
                EXPECT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
                break;
            }
            case Odd::Folder:
                std::filesystem::create_directories(path / "inside");
                break;
        }
    }
    ~OddFile() {
        if (socket_fd >= 0) ::close(socket_fd);
    }
    OddFile(const OddFile&) = delete;
    OddFile& operator=(const OddFile&) = delete;
    int socket_fd = -1;
};

// Runs `read`; a FIFO it waits on is opened for writing after a while, which lets the read end.
// True when the read ended without that help.
template <class F>
bool ends_without_a_writer(const std::filesystem::path& fifo, F read) {
    std::mutex mutex;
    std::condition_variable done_changed;
    bool done = false;
    bool helped = false;
    std::thread helper([&] {
        std::unique_lock lock(mutex);
        if (done_changed.wait_for(lock, std::chrono::seconds(5), [&] { return done; })) return;
        helped = true;
        // Opening for writing fails until the reader is in its open; then the reader sees the end.
        while (!done_changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; })) {
            int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    });
    read();
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    done_changed.notify_all();
    helper.join();
    return !helped;
}

struct Encoded {
    const char* what;
    void (*write)(webui::ByteWriter&);
    std::vector<std::uint8_t> bytes;
};

}  // namespace

TEST(StoreEncoding, CompactBinaryForms) {
    const Encoded cases[] = {
        {"varint 0", [](webui::ByteWriter& w) { w.varint(0); }, {0x00}},
        {"varint 300", [](webui::ByteWriter& w) { w.varint(300); }, {0xac, 0x02}},
        {"zigzag -1", [](webui::ByteWriter& w) { w.zigzag32(-1); }, {0x01}},
        {"zigzag 1", [](webui::ByteWriter& w) { w.zigzag32(1); }, {0x02}},
        {"zigzag -1920", [](webui::ByteWriter& w) { w.zigzag32(-1920); }, {0xff, 0x1d}},
        {"f32 1.5", [](webui::ByteWriter& w) { w.f32(1.5F); }, {0x00, 0x00, 0xc0, 0x3f}},
        {"f64 2.0", [](webui::ByteWriter& w) { w.f64(2.0); }, {0, 0, 0, 0, 0, 0, 0x00, 0x40}},
        {"text", [](webui::ByteWriter& w) { w.string("ab"); }, {0x02, 'a', 'b'}},
    };
    for (const auto& c : cases) {
        webui::ByteWriter w;
        c.write(w);
        EXPECT_EQ(w.bytes(), c.bytes) << c.what;
    }
    webui::ByteWriter w;
    w.zigzag32(-1920);
    w.zigzag32(2147483647);
    w.zigzag32(-2147483647 - 1);
    w.f32(-0.25F);
    w.string("Ünï");
    webui::ByteReader r(w.bytes());
    EXPECT_EQ(r.zigzag32(), -1920);
    EXPECT_EQ(r.zigzag32(), 2147483647);
    EXPECT_EQ(r.zigzag32(), -2147483647 - 1);
    EXPECT_EQ(r.f32(), -0.25F);
    EXPECT_EQ(r.string(), "Ünï");
    EXPECT_TRUE(r.at_end());
    EXPECT_FALSE(r.u8());
}

TEST(StoreFiles, AKnownValueGivesAKnownText) {
    webui::testing::Harness h;
    webui::KeyValueStore store(h.store_folder());
    ASSERT_TRUE(store.put<std::optional<std::string>>("selected_monitor", std::nullopt));
    EXPECT_EQ(read_file(h.store_folder() / "selected_monitor"), "78da63000000010001");
    ASSERT_TRUE(store.put<std::optional<std::string>>("selected_monitor", std::string("ab")));
    EXPECT_EQ(read_file(h.store_folder() / "selected_monitor"), "78da63644a4c0200013200c7");
    EXPECT_EQ(store.get<std::optional<std::string>>("selected_monitor"), std::optional<std::string>("ab"));
}

TEST(StoreFiles, UndecodableTextsCountAsAbsent) {
    const char* bad[] = {
        "", "zz", "78da6300000001000", "78da6300000001000100", "00112233", "78DA63000000010001x"};
    for (const char* text : bad) {
        EXPECT_FALSE(webui::decode_file_text(text)) << text;
    }
    // Upper-case hex still decodes (we only ever write lower case).
    EXPECT_EQ(webui::decode_file_text("78DA63000000010001"), webui::Bytes{0x00});
    // A stream that decodes to bytes the value cannot be read from (presence byte 7).
    auto seven = webui::encode_file_text(webui::Bytes{7});
    webui::testing::Harness h;
    std::filesystem::create_directories(h.store_folder());
    std::ofstream(h.store_folder() / "k") << seven;
    webui::KeyValueStore store(h.store_folder());
    EXPECT_FALSE(store.get<std::optional<std::string>>("k"));
}

TEST(StoreFiles, ValuesAndFilesPastTheBoundAreRefusedWithoutExpandingThem) {
    webui::testing::Harness h;
    webui::KeyValueStore store(h.store_folder());
    // The longest value that fits (its length prefix takes 3 bytes) goes and comes back.
    std::string longest(webui::max_value_bytes - 3, 'a');
    ASSERT_TRUE(store.put<std::string>("k", longest));
    EXPECT_EQ(store.get<std::string>("k"), longest);
    // One byte more is refused, and the file keeps the old value.
    EXPECT_FALSE(store.put<std::string>("k", longest + "a"));
    EXPECT_EQ(store.get<std::string>("k"), longest);

    // A small stream that expands far past any value: 64 MiB of zeros packs into about 130 KB of text.
    webui::Bytes zeros(64 * 1024 * 1024, 0);
    auto bomb = webui::encode_file_text(zeros);
    ASSERT_LT(bomb.size(), webui::max_file_text_bytes());
    EXPECT_FALSE(webui::decode_file_text(bomb));
    std::ofstream(h.store_folder() / "bomb") << bomb;
    EXPECT_FALSE(store.read("bomb"));
    // One byte past the bound of what a value expands to.
    EXPECT_FALSE(
        webui::decode_file_text(webui::encode_file_text(webui::Bytes(webui::max_value_bytes + 1, 0))));
    EXPECT_TRUE(webui::decode_file_text(webui::encode_file_text(webui::Bytes(webui::max_value_bytes, 0))));

    // A file longer than any value's text, even one that starts as a valid one.
    auto text = webui::encode_file_text(webui::Bytes{0});
    std::ofstream(h.store_folder() / "long") << text << std::string(webui::max_file_text_bytes(), '0');
    EXPECT_FALSE(store.read("long"));
}

namespace {
webui::Signal<std::optional<std::string>>* bound = nullptr;
webui::Element Persisting() {
    auto value = webui::use_persistent<std::optional<std::string>>(
        "selected_monitor", [] { return std::optional<std::string>{}; });
    auto again = webui::use_persistent<std::optional<std::string>>(
        "selected_monitor", [] { return std::optional<std::string>{}; });
    *bound = value;
    return webui::el("p").child(again.get().value_or("none"));
}
}  // namespace

TEST(PersistedSignals, BadFileGivesTheDefaultAndWritesItBackWritesGoToTheFileAtOnce) {
    auto folder = std::filesystem::temp_directory_path() / ("webui-persist-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "selected_monitor") << "not hex";
    webui::Signal<std::optional<std::string>> holder(std::nullopt);
    bound = &holder;
    {
        webui::testing::Harness h({.store_folder = folder});
        h.mount(webui::component(Persisting));
        EXPECT_EQ(h.get(webui::testing::by_tag("p")).text_content(), "none");
        EXPECT_EQ(read_file(folder / "selected_monitor"), "78da63000000010001");

        holder.set(std::string("ab"));  // both holders share the cell
        h.run_pending();
        EXPECT_EQ(h.get(webui::testing::by_tag("p")).text_content(), "ab");
        EXPECT_EQ(read_file(folder / "selected_monitor"), "78da63644a4c0200013200c7");
    }
    {
        // A later run sees the stored value on its first render.
        webui::testing::Harness h({.store_folder = folder});
        h.mount(webui::component(Persisting));
        EXPECT_EQ(h.get(webui::testing::by_tag("p")).text_content(), "ab");
    }
    // Only the key's file: the temporary files were renamed away.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"selected_monitor"});
    std::filesystem::remove_all(folder);
}

TEST(StoreFiles, AFailedReplaceKeepsTheOldFileAndLeavesNoTemporary) {
    webui::testing::Harness h;
    webui::KeyValueStore store(h.store_folder());
    ASSERT_TRUE(store.put<std::string>("a", "old"));
    // A folder in place of the key's file makes the rename fail after the temporary is written.
    std::filesystem::create_directories(h.store_folder() / "b" / "inside");
    EXPECT_FALSE(store.put<std::string>("b", "new"));
    EXPECT_EQ(store.get<std::string>("a"), "old");
    std::size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(h.store_folder())) {
        EXPECT_FALSE(e.path().filename().string().starts_with(".tmp-")) << e.path();
        ++entries;
    }
    EXPECT_EQ(entries, 2U);
    // Keys never leave the folder.
    EXPECT_FALSE(store.put<std::string>("../escape", "x"));
    EXPECT_FALSE(webui::KeyValueStore::valid_key(".."));
}

TEST(StoreFiles, AKeyFileThatIsNotARegularFileReadsAsAbsentWithoutWaiting) {
    for (auto odd : {Odd::Fifo, Odd::Device, Odd::Socket, Odd::Folder}) {
        SCOPED_TRACE(odd_name(odd));
        webui::testing::Harness h;
        std::filesystem::create_directories(h.store_folder());
        const auto path = h.store_folder() / "selected_monitor";
        OddFile file(odd, path);
        webui::KeyValueStore store(h.store_folder());
        std::optional<webui::Bytes> read;
        EXPECT_TRUE(ends_without_a_writer(path, [&] { read = store.read("selected_monitor"); }));
        EXPECT_FALSE(read.has_value());
        EXPECT_FALSE(webui::read_regular_file(path, 16).has_value());
    }
}

TEST(StoreFiles, ReadingARegularFileStopsAtTheLimit) {
    webui::testing::Harness h;
    std::filesystem::create_directories(h.store_folder());
    const auto path = h.store_folder() / "k";
    std::ofstream(path) << "abcdef";
    EXPECT_EQ(webui::read_regular_file(path, 4), "abcd");
    EXPECT_EQ(webui::read_regular_file(path, 100), "abcdef");
    EXPECT_FALSE(webui::read_regular_file(h.store_folder() / "missing", 4).has_value());
}

TEST(PersistedSignals, AFifoInPlaceOfTheFileGivesTheDefaultAndARegularFileAgain) {
    auto folder = std::filesystem::temp_directory_path() / ("webui-fifo-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    OddFile fifo(Odd::Fifo, folder / "selected_monitor");
    webui::Signal<std::optional<std::string>> holder(std::nullopt);
    bound = &holder;
    EXPECT_TRUE(ends_without_a_writer(folder / "selected_monitor", [&] {
        webui::testing::Harness h({.store_folder = folder});
        h.mount(webui::component(Persisting));
        EXPECT_EQ(h.get(webui::testing::by_tag("p")).text_content(), "none");
    }));
    // The default written back replaced the FIFO.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "selected_monitor"));
    EXPECT_EQ(read_file(folder / "selected_monitor"), "78da63000000010001");
    std::filesystem::remove_all(folder);
}

namespace {
// A store writer in a process of its own, started once its first write is done.
class Writer {
  public:
    Writer(const std::filesystem::path& folder, const std::string& key) {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const std::string program = WEBUI_STORE_WRITER;
        std::string folder_arg = folder.string();
        std::string key_arg = key;
        char* argv[] = {const_cast<char*>(program.c_str()), folder_arg.data(), key_arg.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        char line[16] = {};
        EXPECT_EQ(::read(out[0], line, 8), 8) << "the writer did not start";
        ::close(out[0]);
    }
    ~Writer() {
        if (pid_ > 0) kill_now();
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    [[nodiscard]] bool running() const { return ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    void kill_now() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

std::vector<std::string> temporaries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        auto name = e.path().filename().string();
        if (name.starts_with(".tmp-")) names.push_back(name);
    }
    return names;
}
}  // namespace

TEST(StoreFiles, KilledWritesKeepAWholeValueAndOpeningTheStoreRemovesWhatTheyLeft) {
    webui::testing::Harness h;
    const auto folder = h.store_folder() / "killed";
    const std::string first(200, 'a');
    const std::string second(300, 'b');
    ASSERT_TRUE(webui::KeyValueStore(folder).put<std::string>("k", first));
    std::mt19937 random(std::random_device{}());
    std::size_t left = 0;
    for (int kill = 0; kill < 12; ++kill) {
        Writer writer(folder, "k");
        std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 20000));
        writer.kill_now();
        left += temporaries(folder).size();
        // The next start opens the store.
        auto value = webui::KeyValueStore(folder).get<std::string>("k");
        ASSERT_TRUE(value == first || value == second) << "kill " << kill;
        EXPECT_TRUE(temporaries(folder).empty()) << "kill " << kill;
    }
    EXPECT_GT(left, 0U) << "no kill came during a write";
}

TEST(StoreFiles, OpeningTheStoreKeepsTheTemporaryFilesOfLiveWriters) {
    webui::testing::Harness h;
    const auto folder = h.store_folder();
    std::filesystem::create_directories(folder);
    // A writer that has ended: a process that ran and was reaped.
    pid_t ended = 0;
    char truth[] = "/bin/true";
    char* argv[] = {truth, nullptr};
    ASSERT_EQ(::posix_spawn(&ended, truth, nullptr, nullptr, argv, environ), 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    const auto own = std::to_string(::getpid());
    const auto gone = std::to_string(ended);
    struct Case {
        std::string name;
        bool old;
        bool kept;
    };
    const std::vector<Case> cases{
        {".tmp-k-" + own + "-1", false, true},      // a live writer's
        {".tmp-k-" + gone + "-2", false, false},    // its writer has ended
        {".tmp-k-" + own + "-3", true, false},      // far older than any write takes
        {".tmp-k-4", false, true},                  // no writer named: only its age tells
        {".tmp-k-5", true, false},                  //
        {".tmp-a-b-" + gone + "-6", false, false},  // a key holding '-'
        {"k", true, true},                          // a key's own file
        {".tmpk-" + gone + "-7", false, true},      // not the store's
    };
    for (const auto& c : cases) {
        std::ofstream(folder / c.name) << "x";
        if (c.old)
            std::filesystem::last_write_time(
                folder / c.name, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    }
    webui::KeyValueStore store(folder);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(folder / c.name), c.kept) << c.name;

    // Another instance opening the same store while this one writes never takes its files away.
    Writer writer(folder, "w");
    for (int i = 0; i < 200; ++i) webui::KeyValueStore again(folder);
    EXPECT_TRUE(writer.running()) << "a write of the live writer failed";
}
