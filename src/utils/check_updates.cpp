#include "utils/check_updates.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <map>

#include "common_brel/debug_form.hpp"
#include "router.hpp"
#include "utils/logger.hpp"
#include "utils/semver.hpp"
#include "utils/settings.hpp"

namespace quor_veldra {

namespace {

bool loopback_host(const QString& host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

// The standard reason phrases: HTTP/2 carries none, so the status line reads alike in both protocols.
std::string_view standard_reason(int code) {
    static constexpr std::pair<int, std::string_view> reasons[] = {{100, "Continue"},
                                                                   {101, "Switching Protocols"},
                                                                   {102, "Processing"},
                                                                   {103, "Early Hints"},
                                                                   {200, "OK"},
                                                                   {201, "Created"},
                                                                   {202, "Accepted"},
                                                                   {203, "Non-Authoritative Information"},
                                                                   {204, "No Content"},
                                                                   {205, "Reset Content"},
                                                                   {206, "Partial Content"},
                                                                   {207, "Multi-Status"},
                                                                   {208, "Already Reported"},
                                                                   {226, "IM Used"},
                                                                   {300, "Multiple Choices"},
                                                                   {301, "Moved Permanently"},
                                                                   {302, "Found"},
                                                                   {303, "See Other"},
                                                                   {304, "Not Modified"},
                                                                   {305, "Use Proxy"},
                                                                   {307, "Temporary Redirect"},
                                                                   {308, "Permanent Redirect"},
                                                                   {400, "Bad Request"},
                                                                   {401, "Unauthorized"},
                                                                   {402, "Payment Required"},
                                                                   {403, "Forbidden"},
                                                                   {404, "Not Found"},
                                                                   {405, "Method Not Allowed"},
                                                                   {406, "Not Acceptable"},
                                                                   {407, "Proxy Authentication Required"},
                                                                   {408, "Request Timeout"},
                                                                   {409, "Conflict"},
                                                                   {410, "Gone"},
                                                                   {411, "Length Required"},
                                                                   {412, "Precondition Failed"},
                                                                   {413, "Payload Too Large"},
                                                                   {414, "URI Too Long"},
                                                                   {415, "Unsupported Media Type"},
                                                                   {416, "Range Not Satisfiable"},
                                                                   {417, "Expectation Failed"},
                                                                   {418, "I'm a teapot"},
                                                                   {421, "Misdirected Request"},
                                                                   {422, "Unprocessable Entity"},
                                                                   {423, "Locked"},
                                                                   {424, "Failed Dependency"},
                                                                   {426, "Upgrade Required"},
                                                                   {428, "Precondition Required"},
                                                                   {429, "Too Many Requests"},
                                                                   {431, "Request Header Fields Too Large"},
                                                                   {451, "Unavailable For Legal Reasons"},
                                                                   {500, "Internal Server Error"},
                                                                   {501, "Not Implemented"},
                                                                   {502, "Bad Gateway"},
                                                                   {503, "Service Unavailable"},
                                                                   {504, "Gateway Timeout"},
                                                                   {505, "HTTP Version Not Supported"},
                                                                   {506, "Variant Also Negotiates"},
                                                                   {507, "Insufficient Storage"},
                                                                   {508, "Loop Detected"},
                                                                   {510, "Not Extended"},
                                                                   {511, "Network Authentication Required"}};
    for (const auto& [known, reason] : reasons) {
        if (known == code) return reason;
    }
    // An empty view tells `status_text` to fall back on the server's own phrase.
    return {};
}

// "404 Not Found"; a code without a standard phrase takes the server's, if it sent one.
std::string status_text(int code, const QByteArray& server_reason) {
    std::string reason(standard_reason(code));
    if (reason.empty()) reason = server_reason.trimmed().toStdString();
    // With no phrase from either source the number stands alone: 599 without a reason gives "599".
    return reason.empty() ? std::to_string(code) : std::to_string(code) + " " + reason;
}

// The reply may finish from inside its own abort, which goes on using it: delete it later.
struct DeleteLater {
    // Deletion waits for the event loop, so the manager, and the reply that is its child, survive
    // the rest of the current call stack even when the coroutine ends inside one of their signals.
    void operator()(QObject* object) const { object->deleteLater(); }
};

// The check's TCP connections to the service, as the kernel sees them. Qt Network neither bounds an
// answer's head nor tells its size, and its network thread takes no abort while such a head keeps
// coming, so the bytes are counted and the connections shut down here. A connection is the
// check's when it is new since the check began, or has taken in bytes since then.
class ServiceConnections {
  public:
    explicit ServiceConnections(int port) : port_(port) {
        for_each_connection([this](int, ino_t inode, std::uint64_t received) { start_[inode] = received; });
    }

    /// Bytes taken in since the check began.
    [[nodiscard]] std::uint64_t received() const {
        std::uint64_t total = 0;
        for_each_connection(
            [&](int, ino_t inode, std::uint64_t received) { total += since_start(inode, received); });
        return total;
    }

    /// Shuts the check's connections down: whatever thread reads them sees their end.
    void cut() const {
        for_each_connection([&](int fd, ino_t inode, std::uint64_t received) {
            if (mine(inode, received)) ::shutdown(fd, SHUT_RDWR);
        });
    }

    /// One of the check's connections is still there.
    [[nodiscard]] bool open() const {
        bool any = false;
        for_each_connection(
            [&](int, ino_t inode, std::uint64_t received) { any = any || mine(inode, received); });
        return any;
    }

  private:
    [[nodiscard]] bool mine(ino_t inode, std::uint64_t received) const {
        return !start_.contains(inode) || since_start(inode, received) > 0;
    }
    [[nodiscard]] std::uint64_t since_start(ino_t inode, std::uint64_t received) const {
        auto at = start_.find(inode);
        const std::uint64_t before = at == start_.end() ? 0 : at->second;
        return received > before ? received - before : 0;
    }

    // Each TCP socket of this process to the port: its descriptor, inode and bytes taken in.
    template <class F>
    void for_each_connection(F&& f) const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
            const auto name = entry.path().filename().string();
            if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const int fd = std::stoi(name);
            struct stat info {};
            if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) continue;
            int port = -1;
            if (peer.ss_family == AF_INET) port = ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
            if (peer.ss_family == AF_INET6)
                port = ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
            if (port != port_) continue;
            tcp_info tcp{};
            socklen_t size = sizeof tcp;
            if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &tcp, &size) == 0)
                f(fd, info.st_ino, tcp.tcpi_bytes_received);
        }
    }

    int port_;
    std::map<ino_t, std::uint64_t> start_;
};

std::string duration_text(std::chrono::milliseconds d) {
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + " s";
    return std::to_string(d.count()) + " ms";
}

// Refuses control characters except the tab; a line break in the key could otherwise end its
// header and begin another. An empty value passes.
bool valid_header_value(std::string_view v) {
    for (char c : v) {
        // Where char is signed, bytes from 0x80 up would be negative and fail the `< 0x20` test;
        // the cast lets UTF-8 text through.
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

}  // namespace

UpdateSettings UpdateSettings::load(const std::filesystem::path& settings_file) {
    UpdateSettings s;
    auto file = read_settings(settings_file);
    if (auto it = file.find("QUOR_VELDRA_UPDATE_URL"); it != file.end()) s.base_url = it->second;
    if (auto it = file.find("QUOR_VELDRA_UPDATE_KEY"); it != file.end()) s.api_key = it->second;
    // The environment is read last and so wins over the file, even when a variable is set but
    // empty: an empty key then means that no key header is sent, and an empty address ends the
    // check with an error.
    if (const char* url = std::getenv("QUOR_VELDRA_UPDATE_URL")) s.base_url = url;
    if (const char* key = std::getenv("QUOR_VELDRA_UPDATE_KEY")) s.api_key = key;
    return s;
}

UpdateSettings UpdateSettings::load() {
    return load(settings_file());
}

QCoro::Task<UpdateCheckResult> check_update(UpdateSettings settings, std::shared_ptr<UpdateCheckStop> stop) {
    log().info("🔍 Checking for updates...");
    std::string platform(update_platform_key);
    log().info("Checking update for {}", platform);

    if (settings.base_url.empty()) co_return quor::Err{UpdateError{"no update address is set", true}};
    QUrl url(QString::fromStdString(settings.base_url + "/api/versions"));
    // The key travels with the request: only over TLS, or to this machine.
    bool allowed =
        url.isValid() && (url.scheme() == "https" || (url.scheme() == "http" && loopback_host(url.host())));
    if (!allowed) co_return quor::Err{UpdateError{"the update address is not https", true}};
    if (!valid_header_value(settings.api_key))
        co_return quor::Err{UpdateError{"the update key is not a header value", true}};

    std::unique_ptr<QNetworkAccessManager, DeleteLater> manager(new QNetworkAccessManager);
    QNetworkRequest request(url);
    // The key goes with every request the redirects make: never to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QString::fromUtf8(update_user_agent.data(), static_cast<qsizetype>(update_user_agent.size())));
    if (!settings.api_key.empty())
        request.setRawHeader("X-API-KEY", QByteArray::fromStdString(settings.api_key));
    // Taken before the request, so the connection it makes counts.
    const ServiceConnections connections(url.port(url.scheme() == "https" ? 443 : 80));
    QNetworkReply* reply = manager->get(request);  // the manager's child

    // The body is taken as it comes, up to one byte past the limit; then the transfer is cut.
    reply->setReadBufferSize(update_body_limit);
    QByteArray body;
    bool too_long = false;
    auto refuse = [reply, &too_long] {
        too_long = true;
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
    };
    auto take = [reply, &body, &too_long, refuse] {
        if (too_long) return;
        body += reply->read(update_body_limit + 1 - body.size());
        if (body.size() > update_body_limit) refuse();
    };
    auto announced =
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, &too_long, refuse] {
            auto length = reply->header(QNetworkRequest::ContentLengthHeader);
            if (!too_long && length.isValid() && length.toLongLong() > update_body_limit) refuse();
        });
    auto arrived = QObject::connect(reply, &QNetworkReply::readyRead, reply, take);

    // A whole exchange, and the head of an answer, have their bounds: an answer that trickles or
    // whose head never ends is given up.
    std::optional<std::string> given_up;
    auto give_up = [reply, &given_up, &connections](std::string why) {
        if (given_up) return;
        given_up = std::move(why);
        // The abort reaches the network thread first, so the connection's end that follows makes it
        // send nothing again. The check may be gone by then: the lambda keeps its own copy.
        QMetaObject::invokeMethod(
            reply,
            [reply, connections] {
                reply->abort();
                connections.cut();
            },
            Qt::QueuedConnection);
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply,
                     [&] { give_up("no whole answer within " + duration_text(settings.exchange_limit)); });
    deadline.start(settings.exchange_limit);
    // What arrives before the head is seen is the head, but for the body that may follow it at once.
    QTimer head_watch;
    QObject::connect(&head_watch, &QTimer::timeout, reply, [&] {
        if (connections.received() > static_cast<std::uint64_t>(update_head_limit + update_body_limit))
            give_up("the head of the answer is longer than " + std::to_string(update_head_limit) + " bytes");
    });
    head_watch.start(std::chrono::milliseconds(50));
    auto head_seen = QObject::connect(reply, &QNetworkReply::metaDataChanged, &head_watch, &QTimer::stop);

    auto unhook = qScopeGuard([&] {
        QObject::disconnect(announced);
        QObject::disconnect(arrived);
        QObject::disconnect(head_seen);
        if (stop) stop->watch(nullptr);
    });
    if (stop) stop->watch(reply);
    co_await qCoro(reply).waitForFinished();
    deadline.stop();
    head_watch.stop();
    if (stop && stop->stopped()) co_return quor::Err{UpdateError{"the check was stopped"}};
    if (given_up) {
        log().error("Update check gave up: {}", *given_up);
        // Qt's network thread lets go of the connections once it has gone through what it had taken
        // in; until then the manager's teardown would wait for that thread here, on the UI thread.
        for (int i = 0; i < 100 && connections.open(); ++i)
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        co_return quor::Err{UpdateError{*given_up}};
    }
    take();
    if (too_long) co_return quor::Err{UpdateError{"the answer is longer than the update list may be"}};

    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return quor::Err{UpdateError{reply->errorString().toStdString()}};
    int code = status.toInt();
    if (code < 200 || code > 299) {
        auto reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
        log().error("❌ Failed to fetch release info. Status: {}", status_text(code, reason));
        co_return quor::Err{UpdateError{"the service answered " + status_text(code, reason)}};
    }
    auto list =
        read_update_list(std::string_view(body.constData(), static_cast<std::size_t>(body.size())), platform);
    if (!list) co_return quor::Err{UpdateError{list.error().message}};
    if (!list->entry) {
        log().error("platform not found in update list");
        co_return std::optional<AppUpdate>{};
    }
    auto& entry = *list->entry;
    if (!entry) co_return quor::Err{UpdateError{entry.error().message}};
    // The version is shown in the dialog and the page: a text no version needs is refused first.
    if (entry->version.size() > update_version_limit)
        co_return quor::Err{UpdateError{"the version text is longer than " +
                                        std::to_string(update_version_limit) + " bytes"}};
    auto theirs = SemVer::parse(entry->version);
    auto ours = SemVer::parse(app_version);
    if (!theirs || !ours) co_return quor::Err{UpdateError{"not a semantic version"}};
    if (*theirs > *ours) {
        log().info("⬆️ Update available: v{}", theirs->to_string());
        log().info("📄 Changelog:\n{}", entry->changelog);
        log().info("🔗 Download: {}", entry->url);
        co_return std::optional<AppUpdate>(*entry);
    }
    log().info("✅ You are using the latest version (v{})", ours->to_string());
    co_return std::optional<AppUpdate>{};
}

void UpdateCheckStop::stop() {
    // The flag is set before the abort is queued, so the check finds it when the abort ends its
    // wait. With no reply being watched, only the flag is set.
    stopped_ = true;
    // Queued: the owner stops from inside its own teardown, where the check must not resume.
    if (auto* reply = reply_.data())
        QMetaObject::invokeMethod(
            reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

// Null ends the watch; the check passes it on its way out, so a later stop does not touch a reply
// that is done with.
void UpdateCheckStop::watch(QNetworkReply* reply) {
    reply_ = reply;
}

namespace {
// With a single button the toolkit takes Esc and the window's close for that button; here they
// end the box with no button pressed.
class UpdateBox final : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            // Rejecting leaves the clicked button unset, so the caller's comparison with "Update"
            // fails.
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // Goes past QMessageBox's handler, which would treat the close as a press of the escape
    // button, straight to the plain dialog's.
    void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};
}  // namespace

// The returned function must run on the GUI thread. It blocks in a nested event loop until the box
// is closed, and is true only if "Update" was pressed.
UpdateDialog native_update_dialog() {
    return [](const QString& title, const QString& text) {
        UpdateBox box(QMessageBox::Information, title, text);
        // Added before the box is shown, because a message box without buttons is given an OK
        // button of its own.
        auto* update = box.addButton("Update", QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == update;
    };
}

// The prefix test is case-sensitive and makes no exception for this machine, unlike the check for
// the update address. A refused address comes back as an error that quotes it, and the opener is
// not called.
quor::Result<void, quor::platform::OpenError> open_download_address(quor::platform::Opener& opener,
                                                                    std::string_view url) {
    // The address comes from the network: only a TLS web address is handed to the browser.
    if (!url.starts_with("https://"))
        return quor::Err{quor::platform::OpenError{"not an https address: " + std::string(url)}};
    return opener.open_web_address(url);
}

QCoro::Task<UpdateOutcome> check_app_update_with_dialog(ReplaceRoute replace_route,
                                                        quor::platform::Opener& opener,
                                                        UpdateSettings settings, UpdateDialog dialog,
                                                        std::shared_ptr<UpdateCheckStop> stop) {
    auto checking = check_update(std::move(settings), stop);
    auto result = co_await std::move(checking);
    if (!result && result.error().not_set_up) co_return UpdateOutcome::NotSetUp;
    if (!result) co_return UpdateOutcome::Failed;
    if (!result->has_value()) co_return UpdateOutcome::NoneNewer;
    AppUpdate update = **result;
    std::string text = "Your current version is " + std::string(app_version) + ", please update to version " +
                       update.version;
    log().debug("Sending Update Page Route {}", to_debug_string(update));
    replace_route(route_path(Route{Route::UpdatePage{update}}));
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    // The page that asked went away with the route it replaced: its check ends with it.
    if (stop && stop->stopped()) co_return UpdateOutcome::Newer;
    if (dialog(QStringLiteral("Update Available"), QString::fromStdString(text))) {
        if (auto opened = open_download_address(opener, update.url); !opened)
            log().error("Failed to open url {}", common_brel::debug_quoted(opened.error().message));
    } else {
        log().error("Unhandled dialog option");
    }
    co_return UpdateOutcome::Newer;
}

}  // namespace quor_veldra
