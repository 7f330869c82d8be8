#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

#include "router.hpp"
#include "test_support.hpp"
#include "utils/check_updates.hpp"
#include "utils/semver.hpp"

namespace quor_veldra {
namespace {

// A loopback HTTP server answering every request with one fixed response.
class FakeUpdateService : public QObject {
  public:
    FakeUpdateService(int status, std::string reason, std::string body)
        : status_(status), reason_(std::move(reason)), body_(std::move(body)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (auto* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                    pending_ += socket->readAll().toStdString();
                    if (pending_.find("\r\n\r\n") == std::string::npos) return;
                    requests.push_back(pending_);
                    pending_.clear();
                    std::string response = "HTTP/1.1 " + std::to_string(status_) + " " + reason_ +
                                           "\r\nContent-Type: application/json\r\nContent-Length: " +
                                           std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" +
                                           body_;
                    socket->write(response.data(), static_cast<qint64>(response.size()));
                    socket->disconnectFromHost();
                });
            }
        });
    }
    [[nodiscard]] std::string base_url() const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort());
    }
    std::vector<std::string> requests;

  private:
    QTcpServer server_;
    int status_;
    std::string reason_;
    std::string body_;
    std::string pending_;
};

// Runs a task to its end on a local event loop (the results here have no empty state).
template <class T>
T run(QCoro::Task<T> task) {
    std::optional<T> out;
    QCoro::waitFor([](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<void> {
        o.emplace(co_await std::move(t));
    }(std::move(task), out));
    return std::move(*out);
}

std::string entry(const std::string& version, const std::string& extra = "") {
    return R"({"version":")" + version +
           R"(","url":"https://example.com/QuorVeldra.tar.gz","checksum":"abc","changelog":"Faster screens","releaseDate":"2025-03-05","size":"12 MB")" +
           extra + "}";
}

class UpdateCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "update_check_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    test::LogCapture capture_;
};

TEST_F(UpdateCheckTest, AnswersOfTheService) {
    enum class Expect { Release, NoRelease, Error };
    struct Case {
        std::string name;
        int status;
        std::string reason;
        std::string body;
        Expect expect;
        std::string log_line;  // must appear when not empty
    };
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
        {"not found", 404, "Not Found", "", Expect::NoRelease,
         "ERROR: ❌ Failed to fetch release info. Status: 404 Not Found"},
        {"server error", 500, "Internal Server Error", "", Expect::NoRelease,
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUpdateService service(c.status, c.reason, c.body);
        UpdateSettings settings{service.base_url(), "0123456789abcdef0123456789abcdef0123456789abcdef"};
        auto result = run(check_update(settings));
        switch (c.expect) {
            case Expect::Release:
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
        ASSERT_EQ(service.requests.size(), 1u);
        const auto& request = service.requests[0];
        EXPECT_TRUE(request.starts_with("GET /api/versions HTTP/1.1\r\n")) << request;
        EXPECT_NE(request.find("X-API-KEY: 0123456789abcdef0123456789abcdef0123456789abcdef\r\n"),
                  std::string::npos);
        EXPECT_NE(request.find("User-Agent: QuorVeldra-UpdateChecker/0.0.2\r\n"), std::string::npos);
    }
    for (const auto& line : capture_.lines())
        EXPECT_EQ(line.find("0123456789abcdef0123"), std::string::npos) << line;
    EXPECT_TRUE(capture_.contains("INFO: 📄 Changelog:"));
    EXPECT_TRUE(capture_.contains("Faster screens"));
    EXPECT_TRUE(capture_.contains("INFO: Checking update for linux_x86"));
}

TEST_F(UpdateCheckTest, NothingIsSentWithoutAnAddressOrOverPlainHttpElsewhere) {
    FakeUpdateService service(200, "OK", "{}");
    for (const std::string& base :
         {std::string(), std::string("http://updates.example.com"), std::string("ftp://127.0.0.1")}) {
        SCOPED_TRACE(base);
        auto result = run(check_update(UpdateSettings{base, "k"}));
        EXPECT_FALSE(result.has_value());
    }
    EXPECT_TRUE(service.requests.empty());
    quor::platform::FakeOpener opener;
    int dialogs = 0;
    EXPECT_FALSE(QCoro::waitFor(
        check_app_update_with_dialog([](const std::string&) { FAIL(); }, opener, UpdateSettings{},
                                     [&](const QString&, const QString&) { return ++dialogs > 0; })));
    EXPECT_EQ(dialogs, 0);
}

TEST_F(UpdateCheckTest, NewerReleaseShowsItsPageAndOffersTheDownload) {
    for (bool agree : {true, false}) {
        SCOPED_TRACE(agree);
        FakeUpdateService service(200, "OK", R"({"linux_x86":)" + entry("0.0.3") + "}");
        quor::platform::FakeOpener opener;
        std::vector<std::string> routes;
        QString shown;
        bool found = QCoro::waitFor(
            check_app_update_with_dialog([&](const std::string& path) { routes.push_back(path); }, opener,
                                         UpdateSettings{service.base_url(), "k"},
                                         [&](const QString& title, const QString& text) {
                                             EXPECT_EQ(title, "Update Available");
                                             shown = text;
                                             return agree;
                                         }));
        EXPECT_TRUE(found);
        ASSERT_EQ(routes.size(), 1u);
        auto route = parse_route(routes[0]);
        ASSERT_TRUE(route.has_value());
        auto* page = std::get_if<Route::UpdatePage>(&route->value);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->app_update.version, "0.0.3");
        EXPECT_EQ(shown, "Your current version is 0.0.2, please update to version 0.0.3");
        if (agree) {
            EXPECT_EQ(opener.opened, (std::vector<std::string>{"https://example.com/QuorVeldra.tar.gz"}));
        } else {
            EXPECT_TRUE(opener.opened.empty());
            EXPECT_TRUE(capture_.contains("ERROR: Unhandled dialog option"));
        }
    }
}

TEST(SemVerTest, PrecedenceAndParsing) {
    auto v = [](std::string_view t) { return SemVer::parse(t).value(); };
    EXPECT_LT(v("0.0.2"), v("0.0.3"));
    EXPECT_LT(v("0.0.3"), v("0.1.0"));
    EXPECT_LT(v("0.9.9"), v("1.0.0"));
    EXPECT_LT(v("1.0.0-alpha"), v("1.0.0"));
    // The chain from the versioning rules.
    std::vector<std::string> chain{"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                                   "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0"};
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) EXPECT_LT(v(chain[i]), v(chain[i + 1])) << chain[i];
    EXPECT_NE(v("1.0.0+a"), v("1.0.0+b"));
    EXPECT_EQ(v("1.0.0+a"), v("1.0.0+a"));
    EXPECT_LT(v("1.0.0"), v("1.0.0+a"));
    EXPECT_EQ(v("10.20.30-rc.1+build.5").to_string(), "10.20.30-rc.1+build.5");
    for (std::string_view bad : {"v0.0.3", " 0.0.3", "0.0.3 ", "0.0", "0.0.3.4", "01.0.0", "1.0.0-",
                                 "1.0.0-01", "1.0.0+", "a.b.c", ""})
        EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace quor_veldra
