// The settings file's reader: one rule for blanks, line ends and lines it skips, and its size bound.
#include "utils/settings.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

#include "test_support.hpp"

namespace quor_veldra {
namespace {

// Binary mode keeps "\r\n" as written. A second call with the same folder replaces the earlier
// text.
std::filesystem::path write_file(const test::TempDir& dir, const std::string& text) {
    auto path = dir.path() / "settings";
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(SettingsTest, LinesGiveTrimmedKeysAndValues) {
    struct Case {
        std::string name;
        std::string text;
        Settings expected;
    };
    // Only the first '=' splits a line, so "A=b=c" gives the value "b=c". A line without '=' or
    // with an empty key is dropped, while '#' has no special meaning: "#A=old" is stored under
    // "#A" and so cannot disturb "A".
    for (const auto& c : std::vector<Case>{
             {"plain", "A=1\nB=two words\n", {{"A", "1"}, {"B", "two words"}}},
             {"leading and trailing blanks", "  A =\t1 \t\n\tB\t= x y  ", {{"A", "1"}, {"B", "x y"}}},
             {"windows line ends", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
             {"empty value", "A=\n", {{"A", ""}}},
             {"value holding '='", "A=b=c\n", {{"A", "b=c"}}},
             {"key without '=' and empty key skipped", "JUST_A_KEY\n=lost\n\nA=1\n", {{"A", "1"}}},
             {"a commented line names no key",
              "#A=old\n# B=old\nA=1\n",
              {{"#A", "old"}, {"# B", "old"}, {"A", "1"}}},
             {"last line of a key wins", "A=1\nA=2\n", {{"A", "2"}}},
             {"empty file", "", {}},
         }) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        EXPECT_EQ(read_settings(write_file(dir, c.text)), c.expected);
    }
}

TEST(SettingsTest, MissingFileGivesNone) {
    test::TempDir dir;
    EXPECT_TRUE(read_settings(dir.path() / "settings").empty());
    EXPECT_TRUE(read_settings(dir.path()).empty());  // a folder in its place
}

TEST(SettingsTest, AFifoInPlaceOfTheFileGivesNoneWithoutWaitingForAWriter) {
    test::TempDir dir;
    const auto path = dir.path() / "settings";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Read on another thread so that a blocked read can be noticed after five seconds instead of
    // stopping the test here.
    auto read = std::async(std::launch::async, [&] { return read_settings(path); });
    const bool ended = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // The future's destructor waits for its thread, so a stuck read must be released before the
    // test can finish and report.
    if (!ended) {
        // Let the waiting read end: a writer that opens and closes at once.
        while (read.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            // With O_NONBLOCK the open fails at once while no reader has the FIFO open, hence the
            // loop. When it succeeds, closing it gives the reader its end of file.
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    EXPECT_TRUE(ended) << "the read waited for a writer";
    EXPECT_TRUE(read.get().empty());
    // A device gives none either, rather than what it reads as.
    EXPECT_TRUE(read_settings("/dev/zero").empty());
}

TEST(SettingsTest, FileLongerThanTheLimitIsIgnoredWhole) {
    test::TempDir dir;
    const std::string line = "A=1\n";
    // Padded with newlines to exactly the limit; the blank lines add no keys.
    std::string at_limit = line + std::string(settings_file_limit - line.size(), '\n');
    EXPECT_EQ(read_settings(write_file(dir, at_limit)), (Settings{{"A", "1"}}));
    // One byte more and even the "A=1" at the front is lost: the file is not cut at the limit and
    // read in part.
    EXPECT_TRUE(read_settings(write_file(dir, at_limit + "\n")).empty());
}

}  // namespace
}  // namespace quor_veldra
