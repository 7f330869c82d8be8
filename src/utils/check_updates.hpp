// The update check: asks the maker's update service for the release of our platform, compares its
// version with ours and, when it is newer, shows the update page and a dialog offering the download.
#pragma once

#include <qcoro/qcorotask.h>

#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "models/app_update.hpp"
#include "platform/opener.hpp"
#include "platform/result.hpp"

namespace quor_veldra {

/// The version of this build: the project's version in CMake.
inline constexpr std::string_view app_version = QUOR_VELDRA_VERSION;
/// The key of our platform in the service's answer: operating system, "_", architecture.
inline constexpr std::string_view update_platform_key = "linux_x86";
/// Sent as the user-agent header.
inline constexpr std::string_view update_user_agent = "QuorVeldra-UpdateChecker/" QUOR_VELDRA_VERSION;

/// The longest answer read (an update list is a few KB); a longer one is cut off and refused.
inline constexpr std::int64_t update_body_limit = std::int64_t{1} << 20;

/// The longest version text taken (a version is a few bytes); a longer one makes the answer invalid.
inline constexpr std::size_t update_version_limit = 256;

/// The longest a whole exchange with the service may take, from sending the request to the last
/// byte of the answer; then the check gives up.
inline constexpr std::chrono::milliseconds update_exchange_limit = std::chrono::seconds(30);
/// The most an answer's head may take; past it the check gives up.
inline constexpr std::int64_t update_head_limit = std::int64_t{256} << 10;

/// Where the service is and how we identify to it. Nothing is built in.
struct UpdateSettings {
    std::string base_url;  ///< e.g. "https://updates.example.com"; empty: no check
    std::string api_key;   ///< sent as "X-API-KEY"; never logged
    std::chrono::milliseconds exchange_limit = update_exchange_limit;

    /// From QUOR_VELDRA_UPDATE_URL / QUOR_VELDRA_UPDATE_KEY, else from the same keys in the
    /// settings file (`read_settings`).
    [[nodiscard]] static UpdateSettings load();
    /// Same, reading the given file.
    [[nodiscard]] static UpdateSettings load(const std::filesystem::path& settings_file);
};

/// Why the check gave no answer.
struct UpdateError {
    std::string message;
    /// Nothing was asked: there is no usable update address (or key) to ask with.
    bool not_set_up = false;
};

using UpdateCheckResult = quor::Result<std::optional<AppUpdate>, UpdateError>;

/// Lets the owner of a running check end it: its request is aborted and it completes without
/// showing or logging anything more. One stop serves one check; UI thread only.
class UpdateCheckStop {
  public:
    void stop();
    [[nodiscard]] bool stopped() const { return stopped_; }
    /// The request to abort at `stop` (none: null).
    void watch(QNetworkReply* reply);

  private:
    bool stopped_ = false;
    QPointer<QNetworkReply> reply_;
};

/// Asks the service; a release is given exactly when its version is newer than ours. Without a base
/// address, or with one that is neither https nor http on this machine, nothing is sent. Redirects
/// are followed only within the address's own origin, and an answer past `update_body_limit` is
/// refused. An exchange longer than the settings' `exchange_limit`, or an answer whose head passes
/// `update_head_limit`, is given up, with the error record "Update check gave up: " and why.
/// A `stop` that fires ends the check with an error.
[[nodiscard]] QCoro::Task<UpdateCheckResult> check_update(UpdateSettings settings,
                                                          std::shared_ptr<UpdateCheckStop> stop = nullptr);

/// Asks the user whether to download; true for the "Update" button.
using UpdateDialog = std::function<bool(const QString& title, const QString& text)>;
/// A modal information box with the button "Update"; Esc or closing the window is not Update.
[[nodiscard]] UpdateDialog native_update_dialog();

/// Hands a download address from the service to the browser: an https address only.
quor::Result<void, quor::platform::OpenError> open_download_address(quor::platform::Opener& opener,
                                                                    std::string_view url);

/// The route text of the update page for `update` ("/update/" and the encoded JSON).
using ReplaceRoute = std::function<void(const std::string& path)>;

/// What a check with its dialog came to.
enum class UpdateOutcome {
    Newer,      ///< a newer release was found
    NoneNewer,  ///< the service answered: no newer release for this platform
    Failed,     ///< asked, but no usable answer (status, time-out, bad text) or stopped
    NotSetUp,   ///< nothing was asked: no usable update address or key is configured
};

/// Runs the check; with a newer release replaces the route with its update page, waits 200 ms,
/// asks with `dialog` and opens the download address with `opener` when the user agrees.
/// Once `stop` fires, nothing more is shown.
[[nodiscard]] QCoro::Task<UpdateOutcome> check_app_update_with_dialog(
    ReplaceRoute replace_route, quor::platform::Opener& opener, UpdateSettings settings, UpdateDialog dialog,
    std::shared_ptr<UpdateCheckStop> stop = nullptr);

}  // namespace quor_veldra
