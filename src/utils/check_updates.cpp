#include "utils/check_updates.hpp"

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorotimer.h>

#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common_brel/debug_form.hpp"
#include "router.hpp"
#include "utils/logger.hpp"
#include "utils/semver.hpp"

namespace quor_veldra {

namespace {

std::string trim(std::string s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && blank(s[i])) ++i;
    return s.substr(i);
}

bool loopback_host(const QString& host) {
    return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

bool valid_header_value(std::string_view v) {
    for (char c : v) {
        auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

}  // namespace

UpdateSettings UpdateSettings::load(const std::filesystem::path& settings_file) {
    UpdateSettings s;
    std::ifstream in(settings_file);
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        auto key = trim(line.substr(0, eq));
        auto value = trim(line.substr(eq + 1));
        if (key == "QUOR_VELDRA_UPDATE_URL") s.base_url = value;
        if (key == "QUOR_VELDRA_UPDATE_KEY") s.api_key = value;
    }
    if (const char* url = std::getenv("QUOR_VELDRA_UPDATE_URL")) s.base_url = url;
    if (const char* key = std::getenv("QUOR_VELDRA_UPDATE_KEY")) s.api_key = key;
    return s;
}

UpdateSettings UpdateSettings::load() {
    auto config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    return load(std::filesystem::path(config) / "quor_veldra" / "settings");
}

QCoro::Task<UpdateCheckResult> check_update(UpdateSettings settings) {
    log().info("🔍 Checking for updates...");
    std::string platform(update_platform_key);
    log().info("Checking update for {}", platform);

    if (settings.base_url.empty()) co_return quor::Err{UpdateError{"no update address is set"}};
    QUrl url(QString::fromStdString(settings.base_url + "/api/versions"));
    // The key travels with the request: only over TLS, or to this machine.
    bool allowed =
        url.isValid() && (url.scheme() == "https" || (url.scheme() == "http" && loopback_host(url.host())));
    if (!allowed) co_return quor::Err{UpdateError{"the update address is not https"}};
    if (!valid_header_value(settings.api_key))
        co_return quor::Err{UpdateError{"the update key is not a header value"}};

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setHeader(
        QNetworkRequest::UserAgentHeader,
        QString::fromUtf8(update_user_agent.data(), static_cast<qsizetype>(update_user_agent.size())));
    if (!settings.api_key.empty())
        request.setRawHeader("X-API-KEY", QByteArray::fromStdString(settings.api_key));
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    co_await qCoro(reply.get()).waitForFinished();

    auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) co_return quor::Err{UpdateError{reply->errorString().toStdString()}};
    int code = status.toInt();
    if (code < 200 || code > 299) {
        auto reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
        log().error("❌ Failed to fetch release info. Status: {} {}", code, reason);
        co_return std::optional<AppUpdate>{};
    }
    auto body = reply->readAll().toStdString();
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        co_return quor::Err{UpdateError{e.what()}};
    }
    if (!answer.is_object() || !answer.contains(platform)) {
        log().error("platform not found in update list");
        co_return std::optional<AppUpdate>{};
    }
    auto entry = parse_app_update(answer[platform].dump());
    if (!entry) co_return quor::Err{UpdateError{entry.error().message}};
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

UpdateDialog native_update_dialog() {
    return [](const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text);
        auto* update = box.addButton("Update", QMessageBox::AcceptRole);
        box.exec();
        return box.clickedButton() == update;
    };
}

QCoro::Task<bool> check_app_update_with_dialog(ReplaceRoute replace_route, quor::platform::Opener& opener,
                                               UpdateSettings settings, UpdateDialog dialog) {
    // Called outside the co_await: g++ 12 destroys a co_await operand's by-value temporaries twice
    // when the awaited task is done at once (a refused address ends the check without suspending).
    auto checking = check_update(std::move(settings));
    auto result = co_await std::move(checking);
    if (!result || !result->has_value()) co_return false;
    AppUpdate update = **result;
    std::string text = "Your current version is " + std::string(app_version) + ", please update to version " +
                       update.version;
    log().debug("Sending Update Page Route {}", to_debug_string(update));
    replace_route(route_path(Route{Route::UpdatePage{update}}));
    co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    if (dialog(QStringLiteral("Update Available"), QString::fromStdString(text))) {
        // The address comes from the network: only a TLS web address is handed to the browser.
        if (!update.url.starts_with("https://")) {
            log().error("Failed to open url {}",
                        common_brel::debug_quoted("not an https address: " + update.url));
        } else if (auto opened = opener.open_web_address(update.url); !opened) {
            log().error("Failed to open url {}", common_brel::debug_quoted(opened.error().message));
        }
    } else {
        log().error("Unhandled dialog option");
    }
    co_return true;
}

}  // namespace quor_veldra
