/*
 * Drives the update check against servers started by the tests themselves and compares what it
 * returns, logs, requests, shows and opens with what is expected. Most tests build a fake HTTP
 * service, point an UpdateSettings at its address and block on a local event loop until the
 * coroutine ends. check_update is examined for its bare result, check_app_update_with_dialog for
 * its outcome and for its calls to the route, dialog and opener callbacks. One test talks to a
 * real HTTP/2 server process instead, and the last one checks version ordering and parsing with no
 * network. The tests of the fixture share one QCoreApplication, while each has a log folder of its
 * own.
 */
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <fstream>

#include "fake_update_service.hpp"
#include "router.hpp"
#include "test_support.hpp"
#include "utils/check_updates.hpp"
#include "utils/semver.hpp"

namespace quor_veldra {
namespace {

using test::FakeUpdateService;
using test::ServiceReply;

// Runs a task to its end on a local event loop (the results here have no empty state).
template <class T>
T run(QCoro::Task<T> task) {
    // The task and the reference to `out` go in as coroutine parameters, which the coroutine frame
    // keeps, so nothing hangs on the lifetime of the closure. waitFor returns only when the
    // coroutine has ended, hence `out` outlives the reference and is filled when it is read.
    std::optional<T> out;
    QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<void> {
        o.emplace(co_await std::move(t));
    }(std::move(task), out));
    return std::move(*out);
}

// One platform's entry as JSON. Both arguments are pasted in unescaped, and `extra` lands right
// after the last field, so it has to bring its own leading comma, as in `,"notes":"x"`.
std::string entry(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version +
           R"(","url":"https://example.com/QuorVeldra.tar.gz","checksum":"abc","changelog":"Faster screens","releaseDate":"2025-03-05","size":"12 MB")" +
           extra + "}";
}

// `depth` arrays, each holding the next.
std::string nested(std::size_t depth) {
    // nested(2) gives `[[]]`; the 100000 used below gives 200000 characters of valid JSON, so a
    // refusal is about the depth and not the syntax.
    return std::string(depth, '[') + std::string(depth, ']');
}

// GoogleTest builds a new fixture object for each test, so log lines never carry over from one
// test to the next. Within a test the log keeps growing over its cases: contains() and count() see
// the lines of every case run so far.
class UpdateCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // QCoreApplication keeps references to argc and argv, so they must live as long as it
        // does; static storage gives all three that lifetime.
        static int argc = 1;
        static char name[] = "update_check_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    test::LogCapture capture_;
};

TEST_F(UpdateCheckTest, AnswersOfTheService) {
    // The result has two layers. Release is an outer value holding an entry, NoRelease an outer
    // value holding nothing, and Error has no outer value at all.
    enum class Expect { Release, NoRelease, Error };
    struct Case {
        std::string name;
        int status;
        std::string reason;
        std::string body;
        Expect expect;
        std::string log_line;  // must appear when not empty
    };
    // The program's own version is 0.0.2 here, so 0.0.2-beta counts as older. A version that does
    // not parse is an error and not "no release", whereas a list without linux_x86 is "no release"
    // although it logs an ERROR line. Unknown keys are accepted, but nesting that is too deep
    // fails the whole answer even under another platform's key.
    std::vector<Case> cases{
        {"newer patch", 200, "OK", R"({"linux_x86":)" + entry("0.0.3") + "}", Expect::Release,
         "INFO: ⬆️ Update available: v0.0.3"},
        {"newer minor", 200, "OK", R"({"linux_x86":)" + entry("0.1.0") + "}", Expect::Release,
         "INFO: 🔗 Download: https://example.com/QuorVeldra.tar.gz"},
        {"equal", 200, "OK", R"({"linux_x86":)" + entry("0.0.2") + "}", Expect::NoRelease,
         "INFO: ✅ You are using the latest version (v0.0.2)"},
        {"older", 200, "OK", R"({"linux_x86":)" + entry("0.0.1") + "}", Expect::NoRelease,
         "INFO: ✅ You are using the latest version (v0.0.2)"},
        {"pre-release", 200, "OK", R"({"linux_x86":)" + entry("0.0.2-beta") + "}", Expect::NoRelease,
         "INFO: ✅ You are using the latest version (v0.0.2)"},
        {"leading v", 200, "OK", R"({"linux_x86":)" + entry("v0.0.3") + "}", Expect::Error, ""},
        {"blank", 200, "OK", R"({"linux_x86":)" + entry(" 0.0.3") + "}", Expect::Error, ""},
        {"not found", 404, "Not Found", "", Expect::Error,
         "ERROR: ❌ Failed to fetch release info. Status: 404 Not Found"},
        {"server error", 500, "Internal Server Error", "", Expect::Error,
         "ERROR: ❌ Failed to fetch release info. Status: 500 Internal Server Error"},
        {"other platform only", 200, "OK", R"({"linux_arm64":)" + entry("0.0.3") + "}", Expect::NoRelease,
         "ERROR: platform not found in update list"},
        {"extra key", 200, "OK", R"({"linux_x86":)" + entry("0.0.3", R"(,"notes":"x")") + "}",
         Expect::Release, ""},
        {"missing size", 200, "OK",
         R"({"linux_x86":{"version":"0.0.3","url":"u","checksum":"c","changelog":"l","releaseDate":"d"}})",
         Expect::Error, ""},
        {"size as number", 200, "OK",
         R"({"linux_x86":{"version":"0.0.3","url":"u","checksum":"c","changelog":"l","releaseDate":"d","size":12}})",
         Expect::Error, ""},
        {"not json", 200, "OK", "<html>", Expect::Error, ""},
        {"trailing text", 200, "OK", R"({"linux_x86":)" + entry("0.0.3") + "} x", Expect::Error, ""},
        {"no reason phrase", 404, "", "", Expect::Error,
         "ERROR: ❌ Failed to fetch release info. Status: 404 Not Found"},
        {"nesting inside an extra key", 200, "OK",
         R"({"linux_x86":)" + entry("0.0.3", R"(,"notes":[[{"a":[[1]]}]])") + "}", Expect::Release, ""},
        {"entry nested beyond any record", 200, "OK", R"({"linux_x86":)" + nested(100000) + "}",
         Expect::Error, ""},
        {"other key nested beyond any record", 200, "OK",
         R"({"linux_arm64":)" + nested(100000) + R"(,"linux_x86":)" + entry("0.0.3") + "}", Expect::Error,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A service for each case, so that its request list holds this case's requests alone.
        FakeUpdateService service(c.status, c.reason, c.body);
        UpdateSettings settings{service.base_url(), "0123456789abcdef0123456789abcdef0123456789abcdef"};
        auto result = run(check_update(settings));
        switch (c.expect) {
            case Expect::Release:
                // The outer layer is asserted first, because looking into a result that holds an
                // error would be undefined. A failed ASSERT leaves the whole test, not just this
                // case.
                ASSERT_TRUE(result.has_value());
                ASSERT_TRUE(result->has_value());
                EXPECT_EQ((*result)->url, "https://example.com/QuorVeldra.tar.gz");
                break;
            case Expect::NoRelease:
                ASSERT_TRUE(result.has_value());
                EXPECT_FALSE(result->has_value());
                break;
            case Expect::Error:
                EXPECT_FALSE(result.has_value());
                break;
        }
        if (!c.log_line.empty()) {
            EXPECT_TRUE(capture_.contains(c.log_line));
        }
        // Exactly one request: neither an error status nor an unreadable answer leads to a second
        // try. The assertion also guards the indexing below.
        ASSERT_EQ(service.requests.size(), 1u);
        const auto& request = service.requests[0];
        EXPECT_TRUE(request.starts_with("GET /api/versions HTTP/1.1\r\n")) << request;
        // The closing line break is part of the match, so the header's value must end where the
        // key ends.
        EXPECT_NE(request.find("X-API-KEY: 0123456789abcdef0123456789abcdef0123456789abcdef\r\n"),
                  std::string::npos);
        EXPECT_NE(request.find("User-Agent: QuorVeldra-UpdateChecker/0.0.2\r\n"), std::string::npos);
    }
    // Looks for the first 20 characters of the key rather than all 48, so a log line with a
    // shortened key is caught as well.
    for (const auto& line : capture_.lines())
        EXPECT_EQ(line.find("0123456789abcdef0123"), std::string::npos) << line;
    EXPECT_TRUE(capture_.contains("INFO: 📄 Changelog:"));
    // contains() compares whole lines, so the changelog text has to stand on a line of its own,
    // without the "INFO: " prefix.
    EXPECT_TRUE(capture_.contains("Faster screens"));
    EXPECT_TRUE(capture_.contains("INFO: Checking update for linux_x86"));
}

TEST_F(UpdateCheckTest, NothingIsSentWithoutAnAddressOrOverPlainHttpElsewhere) {
    FakeUpdateService service(200, "OK", "{}");
    quor::platform::FakeOpener opener;
    int dialogs = 0;
    // None of these asks anything: the check is not set up, which is no answer of the service.
    for (const auto& settings :
         {UpdateSettings{}, UpdateSettings{"http://updates.example.com", "k"},
          UpdateSettings{"ftp://127.0.0.1", "k"}, UpdateSettings{service.base_url(), "k\n"}}) {
        SCOPED_TRACE(settings.base_url);
        auto result = run(check_update(settings));
        ASSERT_FALSE(result.has_value());
        // The flag separates "never asked" from "asked and failed"; both leave the result without
        // a value.
        EXPECT_TRUE(result.error().not_set_up);
        // FAIL() makes any opened route a test failure. The dialog callback counts its calls and
        // agrees (the first call gives 1 > 0), so a dialog shown by mistake would also go on to
        // the download.
        EXPECT_EQ(QCoro::waitFor(check_app_update_with_dialog(
                      [](const std::string&) { FAIL(); }, opener, settings,
                      [&](const QString&, const QString&) { return ++dialogs > 0; })),
                  UpdateOutcome::NotSetUp);
    }
    // One service is shared by all four settings, so a single look after the loop covers them all.
    EXPECT_TRUE(service.requests.empty());
    EXPECT_EQ(dialogs, 0);
}

// The dialog is always declined here, and the outcome is still Newer: it tells what the check
// found, not what the user chose. A list without our platform counts as NoneNewer, not as Failed.
TEST_F(UpdateCheckTest, ACheckThatRanTellsWhetherItFoundANewerRelease) {
    struct Case {
        std::string name;
        ServiceReply reply;
        UpdateOutcome outcome;
    };
    for (const auto& c : std::vector<Case>{
             {"newer", {.body = R"({"linux_x86":)" + entry("0.0.3") + "}"}, UpdateOutcome::Newer},
             {"the same", {.body = R"({"linux_x86":)" + entry("0.0.2") + "}"}, UpdateOutcome::NoneNewer},
             {"a failed status",
              {.status = 500, .reason = "Internal Server Error", .body = ""},
              UpdateOutcome::Failed},
             {"not an update list", {.body = "<html>"}, UpdateOutcome::Failed},
             {"our platform not offered",
              {.body = R"({"linux_arm64":)" + entry("0.0.3") + "}"},
              UpdateOutcome::NoneNewer},
         }) {
        SCOPED_TRACE(c.name);
        // The handler holds `c` by reference. That is fine because the service is destroyed at the
        // end of the loop body, before `c` moves on.
        FakeUpdateService service([&](const std::string&) { return c.reply; });
        quor::platform::FakeOpener opener;
        EXPECT_EQ(QCoro::waitFor(check_app_update_with_dialog(
                      [](const std::string&) {}, opener, UpdateSettings{service.base_url(), "k"},
                      [](const QString&, const QString&) { return false; })),
                  c.outcome);
        EXPECT_EQ(service.requests.size(), 1U);
    }
}

TEST_F(UpdateCheckTest, NewerReleaseShowsItsPageAndOffersTheDownload) {
    // The opener, the routes and the service are made anew in each round, so the download opened
    // after agreeing cannot show up in the round that declines.
    for (bool agree : {true, false}) {
        SCOPED_TRACE(agree);
        FakeUpdateService service(200, "OK", R"({"linux_x86":)" + entry("0.0.3") + "}");
        quor::platform::FakeOpener opener;
        std::vector<std::string> routes;
        QString shown;
        const auto found = QCoro::waitFor(
            check_app_update_with_dialog([&](const std::string& path) { routes.push_back(path); }, opener,
                                         UpdateSettings{service.base_url(), "k"},
                                         [&](const QString& title, const QString& text) {
                                             EXPECT_EQ(title, "Update Available");
                                             shown = text;
                                             return agree;
                                         }));
        EXPECT_EQ(found, UpdateOutcome::Newer);
        ASSERT_EQ(routes.size(), 1u);
        // The route is a string, so the release travels inside it. Parsing it back shows that the
        // page receives the version the service sent.
        auto route = parse_route(routes[0]);
        ASSERT_TRUE(route.has_value());
        auto* page = std::get_if<Route::UpdatePage>(&route->value);
        // get_if gives a null pointer when the route is another page; asserting here keeps the
        // next line from dereferencing it.
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->app_update.version, "0.0.3");
        EXPECT_EQ(shown, "Your current version is 0.0.2, please update to version 0.0.3");
        if (agree) {
            EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.com/QuorVeldra.tar.gz"}));
        } else {
            EXPECT_TRUE(opener.opened.empty());
            // Declining is logged with this line, and the stop test below relies on the same line
            // to tell a stopped check from a declined one.
            EXPECT_TRUE(capture_.contains("ERROR: Unhandled dialog option"));
        }
    }
}

// Stops the check at two moments: while the request waits for its answer, and from inside the
// route callback, when the release is known but the dialog has not been shown.
TEST_F(UpdateCheckTest, StoppedCheckShowsNothingMore) {
    enum class When { Waiting, AtTheRoute };
    for (auto when : {When::Waiting, When::AtTheRoute}) {
        SCOPED_TRACE(static_cast<int>(when));
        FakeUpdateService service(200, "OK", R"({"linux_x86":)" + entry("0.0.3") + "}");
        // Without the hold the answer could arrive before the timer's first tick, and the check
        // would finish instead of being stopped.
        if (when == When::Waiting) service.hold();
        auto stop = std::make_shared<UpdateCheckStop>();
        QTimer asked;  // stops once the request is there
        // Fires on the event loop that waitFor runs below, which is how the check can be stopped
        // while this function is blocked. The timer is not switched off after the first hit, so
        // stop() can be called more than once, even after the check has ended.
        QObject::connect(&asked, &QTimer::timeout, [&] {
            if (when == When::Waiting && !service.requests.empty()) stop->stop();
        });
        asked.start(10);
        quor::platform::FakeOpener opener;
        int routes = 0;
        int dialogs = 0;
        const auto found = QCoro::waitFor(check_app_update_with_dialog(
            [&](const std::string&) {
                ++routes;
                if (when == When::AtTheRoute) stop->stop();  // the page that asked is gone
            },
            opener, UpdateSettings{service.base_url(), "k"},
            [&](const QString&, const QString&) { return ++dialogs > 0; }, stop));
        // A stop at the route keeps the outcome Newer, as the release had already been found; a
        // stop while waiting leaves nothing found and counts as Failed.
        EXPECT_EQ(found, when == When::AtTheRoute ? UpdateOutcome::Newer : UpdateOutcome::Failed);
        EXPECT_EQ(routes, when == When::AtTheRoute ? 1 : 0);
        EXPECT_EQ(dialogs, 0);
        EXPECT_TRUE(opener.opened.empty());
        EXPECT_EQ(capture_.count("ERROR: Unhandled dialog option"), 0u);
        if (when == When::Waiting) {
            // Once waitFor has returned no event loop runs, so events are pumped by hand until the
            // service has noticed the dropped connection.
            EXPECT_TRUE(test::eventually([&] {
                QCoreApplication::processEvents();
                return service.cut_short == 1;
            }));
        }
    }
}

// The dialog agrees for both addresses and both checks report Newer. The scheme only decides
// whether the opener is called or an error is logged.
TEST_F(UpdateCheckTest, OnlyAnHttpsDownloadIsOpened) {
    for (const std::string url :
         {"https://example.com/QuorVeldra.tar.gz", "http://example.com/QuorVeldra.tar.gz"}) {
        SCOPED_TRACE(url);
        // The fields go in by position: version, address, checksum, changelog, release date, size.
        // to_string turns them into the JSON of an entry, so the address tried here is the one the
        // check reads.
        AppUpdate release{"0.0.3", url, "c", "l", "d", "s"};
        FakeUpdateService service(200, "OK", R"({"linux_x86":)" + to_string(release) + "}");
        quor::platform::FakeOpener opener;
        EXPECT_EQ(QCoro::waitFor(check_app_update_with_dialog(
                      [](const std::string&) {}, opener, UpdateSettings{service.base_url(), "k"},
                      [](const QString&, const QString&) { return true; })),
                  UpdateOutcome::Newer);
        if (url.starts_with("https:")) {
            EXPECT_EQ(opener.opened, std::vector<std::string>{url});
        } else {
            EXPECT_TRUE(opener.opened.empty());
            EXPECT_TRUE(
                capture_.contains(R"(ERROR: Failed to open url "not an https address: )" + url + "\""));
        }
    }
}

TEST_F(UpdateCheckTest, AnswerPastTheBodyLimitIsRefusedWithoutReadingOn) {
    // A newer entry whose changelog fills the answer to `size` bytes.
    auto answer_of = [](std::size_t size) {
        // The changelog comes last so that the filler can sit between head and tail. `size` must
        // be at least the length of both together; below that the unsigned subtraction would wrap
        // round to a huge count.
        const std::string head =
            R"({"linux_x86":{"version":"0.0.3","url":"https://example.com/a","checksum":"c","releaseDate":"d","size":"s","changelog":")";
        const std::string tail = R"("}})";
        return head + std::string(size - head.size() - tail.size(), 'x') + tail;
    };
    const auto limit = static_cast<std::size_t>(update_body_limit);
    // 64 MiB, four times the 16 MiB the loop allows in body_sent. Reading to the end would break
    // that bound, while data already under way when the check stops fits within it.
    constexpr std::size_t endless = std::size_t{64} << 20;
    struct Case {
        std::string name;
        ServiceReply reply;
        bool release;
    };
    // The first two bodies are both valid JSON and differ by one byte, so only the size can
    // explain the different results. The last two separate refusing by the announced length from
    // counting the bytes as they come in.
    std::vector<Case> cases{
        {"at the limit", {.body = answer_of(limit)}, true},
        {"one byte past it", {.body = answer_of(limit + 1)}, false},
        {"announced past it", {.body = "{", .stream = endless}, false},
        {"past it without a length", {.body = "{", .stream = endless, .announce_length = false}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUpdateService service([&](const std::string&) { return c.reply; });
        auto result = run(check_update(UpdateSettings{service.base_url(), "k"}));
        if (c.release) {
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->has_value());
        } else {
            EXPECT_FALSE(result.has_value());
        }
        // The check stopped reading soon after the limit.
        EXPECT_LT(service.body_sent, std::size_t{16} << 20);
    }
}

// A timeout that restarts with each byte would never end the slow answers, since something keeps
// arriving. They need a limit on the exchange as a whole, and a fast endless head needs a limit on
// its size.
TEST_F(UpdateCheckTest, ACheckGivesUpOnAnAnswerThatNeverEnds) {
    using namespace std::chrono_literals;
    const std::string newer = R"({"linux_x86":)" + entry("0.0.3") + "}";
    struct Case {
        std::string name;
        ServiceReply reply;
        std::chrono::milliseconds limit;
        std::string reason;  // what the log line says
    };
    // The slow cases take 40 steps of 250 ms, about 10 seconds, against a limit of 2 seconds. The
    // third sends 24 MiB of header lines under the regular limit, so the size of the head has to
    // end it, and the expected reason tells which of the two limits acted.
    const std::vector<Case> cases{
        // A whole answer once the last byte is in, long after the check's limit.
        {"a body one byte at a time",
         {.body = newer, .stream = 40, .trickle = 250ms},
         2s,
         "no whole answer within"},
        {"a head one byte at a time",
         {.body = "", .stream = 40, .trickle = 250ms, .endless_head = true},
         2s,
         "no whole answer within"},
        // Header lines as fast as they are read, far past any head, and ending before the limit would.
        {"a head that goes on",
         {.body = "", .stream = std::size_t{24} << 20, .endless_head = true},
         update_exchange_limit,
         "the head of the answer is longer than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUpdateService service([&](const std::string&) { return c.reply; });
        UpdateSettings settings{service.base_url(), "k"};
        settings.exchange_limit = c.limit;
        quor::platform::FakeOpener opener;
        int dialogs = 0;
        EXPECT_EQ(QCoro::waitFor(check_app_update_with_dialog([](const std::string&) {}, opener, settings,
                                                              [&](const QString&, const QString&) {
                                                                  ++dialogs;
                                                                  return false;
                                                              })),
                  UpdateOutcome::Failed);
        EXPECT_EQ(dialogs, 0);
        // A failed check, logged as such, that stopped the transfer.
        bool logged = false;
        // Matches the beginning of the line and the reason separately, which leaves the rest of
        // the message free to change.
        for (const auto& line : capture_.lines())
            logged = logged || (line.starts_with("ERROR: Update check gave up: ") &&
                                line.find(c.reason) != std::string::npos);
        EXPECT_TRUE(logged);
        // The check has ended, but the service learns of the closed connection only through
        // events, which nothing else handles at this point.
        EXPECT_TRUE(test::eventually([&] {
            QCoreApplication::processEvents();
            return service.cut_short == 1;
        })) << "cut short "
            << service.cut_short << ", requests " << service.requests.size() << ", head " << service.head_sent
            << ", body " << service.body_sent;
        // 16 MiB is below the 24 MiB of the endless head, so a check that read all of it would
        // fail here.
        EXPECT_LT(service.head_sent, std::size_t{16} << 20);
    }
}

TEST_F(UpdateCheckTest, AVersionTextPastItsBoundIsAnInvalidAnswer) {
    // "1.0.0-aaa...": a valid, newer version of the given length.
    auto version_of = [](std::size_t length) { return "1.0.0-" + std::string(length - 6, 'a'); };
    // `length` counts the whole version text, including the six characters of "1.0.0-", so it must
    // not be below 6. A length of 10 gives "1.0.0-aaaa".
    struct Case {
        std::size_t length;
        bool release;
    };
    // Every one of these versions is newer than 0.0.2, so a refusal can come only from the length:
    // the longest allowed, one character more, and a million.
    for (const auto& c : std::vector<Case>{
             {update_version_limit, true}, {update_version_limit + 1, false}, {1000 * 1000, false}}) {
        SCOPED_TRACE(c.length);
        FakeUpdateService service(200, "OK", R"({"linux_x86":)" + entry(version_of(c.length)) + "}");
        quor::platform::FakeOpener opener;
        int routes = 0;
        int dialogs = 0;
        const auto found = QCoro::waitFor(check_app_update_with_dialog(
            [&](const std::string&) { ++routes; }, opener, UpdateSettings{service.base_url(), "k"},
            [&](const QString&, const QString&) {
                ++dialogs;
                return false;
            }));
        // An overlong version makes the check Failed rather than NoneNewer, and neither the page
        // nor the dialog gets to see the text.
        EXPECT_EQ(found, c.release ? UpdateOutcome::Newer : UpdateOutcome::Failed);
        EXPECT_EQ(routes, c.release ? 1 : 0);
        EXPECT_EQ(dialogs, c.release ? 1 : 0);
    }
}

TEST_F(UpdateCheckTest, RedirectsAreFollowedOnlyWithinTheSameOrigin) {
    const std::string newer = R"({"linux_x86":)" + entry("0.0.3") + "}";
    // Offers a valid newer release, so a redirect followed to it would show up twice: as a result
    // with a value and as a request in its list.
    FakeUpdateService elsewhere(200, "OK", newer);
    struct Case {
        std::string name;
        // Takes the port as an argument because it is known only once the service exists, and the
        // service needs its handler first.
        std::function<std::string(int port)> location;
        bool followed;
    };
    std::vector<Case> cases{
        {"same origin, relative", [](int) { return std::string("/v2/versions"); }, true},
        {"same origin, absolute",
         [](int port) { return "http://127.0.0.1:" + std::to_string(port) + "/v2/versions"; }, true},
        {"another port", [&](int) { return elsewhere.base_url() + "/api/versions"; }, false},
        {"another host name",
         [](int port) { return "http://localhost:" + std::to_string(port) + "/v2/versions"; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Captured by reference in the handler and set right after the service is built. The
        // handler first runs during the check further down, so it reads the real port and not 0.
        int port = 0;
        FakeUpdateService service([&](const std::string& request) -> ServiceReply {
            if (request.starts_with("GET /api/versions "))
                return {302, "Found", "", {"Location: " + c.location(port)}};
            return {200, "OK", newer};
        });
        port = service.port();
        auto result = run(check_update(UpdateSettings{service.base_url(), "k"}));
        if (c.followed) {
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->has_value());
            // Two requests: the original one and the one for the redirect's target.
            ASSERT_EQ(service.requests.size(), 2u);
            EXPECT_TRUE(service.requests[1].starts_with("GET /v2/versions HTTP/1.1\r\n"));
        } else {
            // The redirect is the service's answer: a status outside success, a failed check.
            EXPECT_FALSE(result.has_value());
            EXPECT_TRUE(capture_.contains("ERROR: ❌ Failed to fetch release info. Status: 302 Found"));
            // For "localhost" the target may well be this same service, so the single request
            // shows that host names are compared as written and not by the address they lead to.
            EXPECT_EQ(service.requests.size(), 1u);
        }
    }
    EXPECT_TRUE(elsewhere.requests.empty());
}

// nghttpd (HTTP/2 only, over TLS) serving a folder, with a certificate made here that this
// process trusts.
class Http2Service {
  public:
    // Goes through certificate, trust, program and port in turn; made_ ends up false when any of
    // them fails, so a test must check made() before using the address. The key and certificate
    // lie beside `root`, outside the folder being served.
    explicit Http2Service(const std::filesystem::path& dir) : root_(dir / "root") {
        std::filesystem::create_directories(root_ / "api");
        const auto key = QString::fromStdString((dir / "key.pem").string());
        const auto cert = QString::fromStdString((dir / "cert.pem").string());
        made_ = QProcess::execute("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                              "-out", cert, "-days", "1", "-subj", "/CN=localhost", "-addext",
                                              "subjectAltName=IP:127.0.0.1"}) == 0;
        if (!made_) return;
        // Changes the default for the whole process, and it stays changed after this object is
        // gone. It has to happen before the check opens its connection, or the self-signed
        // certificate would be rejected.
        auto tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(cert));
        QSslConfiguration::setDefaultConfiguration(tls);
        // With a list of folders given, findExecutable looks only in those and not in PATH.
        const auto program = QStandardPaths::findExecutable("nghttpd", {"/usr/sbin", "/usr/bin"});
        made_ = !program.isEmpty();
        // A free port, taken back from a probe (nghttpd does not tell the port it chose).
        for (int attempt = 0; made_ && attempt < 5; ++attempt) {
            // Listening on port 0 lets the system pick a free one. Between closing the probe and
            // the server's own bind another process may take it, which is why there are up to five
            // attempts, each with a new port.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port_ = probe.serverPort();
            probe.close();
            server_.start(program, {"-a", "127.0.0.1", "-d", QString::fromStdString(root_.string()),
                                    QString::number(port_), key, cert});
            if (listening()) return;
            server_.kill();
            server_.waitForFinished();
        }
        // Reached when the program was not found or every attempt failed; success returns from
        // inside the loop.
        made_ = false;
    }
    // Waiting after the kill makes sure the process is gone before the caller's temporary folder
    // is removed.
    ~Http2Service() {
        server_.kill();
        server_.waitForFinished();
    }
    [[nodiscard]] bool made() const { return made_; }
    [[nodiscard]] std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The file's path under `root` is the path the check asks for, /api/versions. The temporary
    // stream is closed at the end of the statement, so the next request finds the whole body.
    void answer(const std::string& body) {
        std::ofstream(root_ / "api" / "versions", std::ios::binary) << body;
    }

  private:
    // Tries to connect until it works: at most 100 rounds of up to 100 ms of connecting and 20 ms
    // of sleep, about 12 seconds in all.
    bool listening() {
        for (int i = 0; i < 100 && server_.state() != QProcess::NotRunning; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port_));
            if (probe.waitForConnected(100)) return true;
            QThread::msleep(20);
        }
        return false;
    }
    std::filesystem::path root_;
    QProcess server_;
    int port_ = 0;
    bool made_ = false;
};

TEST_F(UpdateCheckTest, StatusLineOverHttp2NamesTheReason) {
    // Declared before the service so that it is destroyed after it; the server must have stopped
    // before its folder is deleted.
    test::TempDir dir;
    Http2Service service(dir.path());
    ASSERT_TRUE(service.made()) << "needs openssl and nghttpd (scripts/deps.sh)";
    // answer() has not been called yet, so the file is absent and the server replies 404. HTTP/2
    // carries no reason phrase, so the "Not Found" in the log has to come from the check itself.
    auto missing = run(check_update(UpdateSettings{service.base_url(), "k"}));
    EXPECT_FALSE(missing.has_value());
    EXPECT_TRUE(capture_.contains("ERROR: ❌ Failed to fetch release info. Status: 404 Not Found"));
    // The same service answers the check when the list is there.
    service.answer(R"({"linux_x86":)" + entry("0.0.3") + "}");
    auto found = run(check_update(UpdateSettings{service.base_url(), "k"}));
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_TRUE(found->has_value());
}

TEST(SemVerTest, PrecedenceAndParsing) {
    // value() throws when the text does not parse, so a wrong sample fails the test instead of
    // comparing garbage.
    auto v = [](std::string_view t) { return SemVer::parse(t).value(); };
    EXPECT_LT(v("0.0.2"), v("0.0.3"));
    EXPECT_LT(v("0.0.3"), v("0.1.0"));
    EXPECT_LT(v("0.9.9"), v("1.0.0"));
    EXPECT_LT(v("1.0.0-alpha"), v("1.0.0"));
    // The chain from the versioning rules.
    std::vector<std::string> chain{"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                   "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
    // Comparing neighbours is enough to pin the whole chain if the order is transitive. It covers
    // numbers below words (alpha.1 before alpha.beta) and numbers compared by value, as beta.2
    // comes before beta.11 although "11" sorts first as text.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i];
    // Build text takes part in the comparison here, unlike in SemVer's precedence rules: different
    // builds are unequal, and a version without one sorts below the same version with one.
    EXPECT_NE(v("1.0.0+a"), v("1.0.0+b"));
    EXPECT_EQ(v("1.0.0+a"), v("1.0.0+a"));
    EXPECT_LT(v("1.0.0"), v("1.0.0+a"));
    EXPECT_EQ(v("10.20.30-rc.1+build.5").to_string(), "10.20.30-rc.1+build.5");
    // Parsing is strict: nothing is trimmed, a leading "v" is not skipped, exactly three numbers
    // are needed, leading zeros are refused in the core and in numeric pre-release parts, and a
    // "-" or "+" must be followed by something.
    for (std::string_view bad : {"v0.0.3", " 0.0.3", "0.0.3 ", "0.0", "0.0.3.4", "01.0.0", "1.0.0-",
                                 "1.0.0-01", "1.0.0+", "a.b.c", ""})
        EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quor_veldra
