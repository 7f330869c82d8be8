// The control app's logger: one file per local day under the configuration folder (one older day
// kept), a copy on standard output, and lines of the form "LEVEL: message".
#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

namespace quor_veldra {

/// Writes a record as its level name in capitals, ": " and the message, then a line break.
class LogsFormat final : public spdlog::formatter {
  public:
    void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override;
    [[nodiscard]] std::unique_ptr<spdlog::formatter> clone() const override;
};

/// "ERROR", "WARN", "INFO", "DEBUG", "TRACE" (critical records count as errors).
[[nodiscard]] std::string_view level_name(spdlog::level::level_enum level) noexcept;

/// The level of each record target: a default and per-target overrides.
struct LevelFilter {
    spdlog::level::level_enum fallback = spdlog::level::debug;
    std::map<std::string, spdlog::level::level_enum, std::less<>> targets;

    [[nodiscard]] spdlog::level::level_enum level_of(std::string_view target) const;
    /// The default filter: debug everywhere, the USB library's records off.
    [[nodiscard]] static LevelFilter standard();
    /// Reads "info", "usb=off", "debug,usb=warn" (levels trace, debug, info, warn, error, critical,
    /// off); none when the text does not parse.
    [[nodiscard]] static std::optional<LevelFilter> parse(std::string_view text);
};

/// A file sink that starts a new file when a new local day has begun: the current file is
/// "<base>_rCURRENT.log"; the finished one becomes "<base>_r%Y-%m-%d_%H-%M-%S.log", stamped with the
/// moment it was started, and only the newest finished file is kept. A file that cannot be opened is
/// told once on standard error; the sink then drops its records and never throws.
class DailyRotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    DailyRotatingFileSink(std::filesystem::path folder, std::string base_name, Clock clock = {});
    ~DailyRotatingFileSink() override;

    [[nodiscard]] std::filesystem::path current_path() const;

  protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

  private:
    void open_current();
    void open_file();
    void rotate();

    std::filesystem::path folder_;
    std::string base_;
    Clock clock_;
    std::FILE* file_ = nullptr;
    bool unusable_ = false;
    std::chrono::system_clock::time_point started_{};
};

/// The log folder: the configuration directory, "quor_veldra" (the store's folder), "log"; none
/// without a directory.
[[nodiscard]] std::optional<std::filesystem::path> log_folder();

/// Installs the process-wide logger (see the header comment). Prints "Logs will be saved to: " and
/// the folder first. Without a configuration directory, or with a filter text that does not parse,
/// logging stays off.
void init_logger();

/// Same, with everything chosen by the caller (tests). A folder that cannot be made leaves the copy on
/// standard output, after the error record "Failed to start logger: ...".
struct LoggerSetup {
    std::filesystem::path folder;
    std::string base_name = "quor_veldra";
    std::optional<std::string> filter_text;  ///< the environment variable's value, if set
    DailyRotatingFileSink::Clock clock;
    bool copy_to_stdout = true;
};
/// False when nothing was installed (no folder and no copy on standard output, or a bad filter).
bool init_logger(const LoggerSetup& setup);

/// The logger of one record target ("quor_veldra", "usb", ...), made on first use with the
/// installed sinks and the filter's level for that target; it writes nowhere before `init_logger`.
[[nodiscard]] std::shared_ptr<spdlog::logger> log_target(std::string_view target);

/// The record target of a source file: "quor_veldra", then the path below the program's "src"
/// folder without its extension, "::" between components ("src/utils/logger.cpp" gives
/// "quor_veldra::utils::logger"); "quor_veldra" for a file outside that folder.
[[nodiscard]] std::string module_target(std::string_view file);

/// The control app's records, with the module of the calling file as their target, so that a
/// filter can name one module. Loggers live until the process ends, so the reference stays valid.
[[nodiscard]] inline spdlog::logger& log(std::source_location where = std::source_location::current()) {
    return *log_target(module_target(where.file_name()));
}

}  // namespace quor_veldra
