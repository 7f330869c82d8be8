#include "utils/logger.hpp"

#include <fcntl.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <utility>
#include <vector>

#include "webui/store.hpp"

namespace quor_veldra {

namespace fs = std::filesystem;

std::string_view level_name(spdlog::level::level_enum level) noexcept {
    switch (level) {
        case spdlog::level::trace:
            return "TRACE";
        case spdlog::level::debug:
            return "DEBUG";
        case spdlog::level::info:
            return "INFO";
        case spdlog::level::warn:
            return "WARN";
        case spdlog::level::err:
        case spdlog::level::critical:
            return "ERROR";
        default:
            return "OFF";
    }
}

// The payload is copied as it is, so a message with line breaks gives further lines that have no
// level name.
void LogsFormat::format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) {
    auto name = level_name(msg.level);
    dest.append(name.data(), name.data() + name.size());
    dest.push_back(':');
    dest.push_back(' ');
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
}

std::unique_ptr<spdlog::formatter> LogsFormat::clone() const {
    return std::make_unique<LogsFormat>();
}

// With targets usb=off and usb::hotplug=debug, "usb::hotplug::x" matches both and takes debug from
// the longer name, while "usb::core" is off.
spdlog::level::level_enum LevelFilter::level_of(std::string_view target) const {
    // The most specific prefix wins: "usb" also covers "usb::hotplug".
    std::optional<spdlog::level::level_enum> best;
    std::size_t best_len = 0;
    for (const auto& [name, level] : targets) {
        // The "::" after the name is required so that "usb" does not also cover a target such as
        // "usbmon", which gets the fallback.
        bool matches = target == name || (target.size() > name.size() && target.starts_with(name) &&
                                          target.substr(name.size()).starts_with("::"));
        if (matches && name.size() >= best_len) {
            best = level;
            best_len = name.size();
        }
    }
    return best.value_or(fallback);
}

LevelFilter LevelFilter::standard() {
    LevelFilter f;
    f.targets.emplace("usb", spdlog::level::off);
    return f;
}

namespace {

std::optional<spdlog::level::level_enum> parse_level(std::string_view t) {
    // spdlog maps any unknown name to off; here an unknown name rejects the whole text.
    const std::string name(t);
    // Names are matched by exact case: "INFO" comes back as off, differs from "off" and is
    // therefore rejected.
    auto level = spdlog::level::from_str(name);
    if (level == spdlog::level::off && name != "off") return std::nullopt;
    return level;
}

std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
    return t;
}

}  // namespace

// Splits at commas and skips blank parts; a part without "=" sets the fallback, one with it sets a
// target. "debug, usb = warn" gives fallback debug and usb at warn. One bad part rejects the whole
// text.
std::optional<LevelFilter> LevelFilter::parse(std::string_view text) {
    LevelFilter f;
    // Starts from info and no targets, not from `standard`: "app=trace" leaves the rest at info,
    // and "usb" is no longer off unless the text says so.
    f.fallback = spdlog::level::info;
    bool any = false;
    while (true) {
        auto comma = text.find(',');
        auto part = trim(text.substr(0, comma));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                auto level = parse_level(part);
                if (!level) return std::nullopt;
                f.fallback = *level;
            } else {
                auto name = trim(part.substr(0, eq));
                auto level = parse_level(trim(part.substr(eq + 1)));
                if (name.empty() || !level) return std::nullopt;
                // When a target is named twice, the last entry wins.
                f.targets.insert_or_assign(std::string(name), *level);
            }
            any = true;
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Text without a single entry, such as blanks or lone commas, counts as not parsed rather than
    // as a default filter.
    if (!any) return std::nullopt;
    return f;
}

namespace {

std::tm local_tm(std::chrono::system_clock::time_point t) {
    std::time_t secs = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&secs, &tm);
    return tm;
}

// The year is compared too, because 1 January has the same `tm_yday`, 0, in each year.
bool same_local_day(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b) {
    auto ta = local_tm(a);
    auto tb = local_tm(b);
    return ta.tm_year == tb.tm_year && ta.tm_yday == tb.tm_yday;
}

}  // namespace

DailyRotatingFileSink::DailyRotatingFileSink(fs::path folder, std::string base_name, Clock clock)
    : folder_(std::move(folder)), base_(std::move(base_name)), clock_(std::move(clock)) {
    // An empty `Clock`, the default argument, would throw when called, so the system clock takes
    // its place.
    if (!clock_) clock_ = [] { return std::chrono::system_clock::now(); };
}

DailyRotatingFileSink::~DailyRotatingFileSink() {
    if (file_) std::fclose(file_);
}

fs::path DailyRotatingFileSink::current_path() const {
    return folder_ / (base_ + "_rCURRENT.log");
}

void DailyRotatingFileSink::open_current() {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    // A file left by an earlier run counts from its last write, so it is rotated on a new day too.
    auto mtime = fs::last_write_time(current_path(), ec);
    if (!ec) {
        started_ = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(mtime));
    } else {
        started_ = clock_();
    }
    open_file();
}

namespace {

// Appends to a regular file only: a FIFO in its place would hold the start until a reader came,
// and a device is not a log. Gives the reason when it cannot.
std::FILE* open_log_file(const fs::path& path, std::string& reason) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    if (fd < 0) {
        reason = std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "ab");
    if (!file) {
        reason = std::strerror(errno);
        ::close(fd);
    }
    return file;
}

}  // namespace

void DailyRotatingFileSink::open_file() {
    auto path = current_path();
    std::string reason;
    file_ = open_log_file(path, reason);
    if (file_ || unusable_) return;
    // Said once, and not through a logger: this sink is on the way of every record. The other
    // sinks go on getting them.
    unusable_ = true;
    std::fprintf(stderr, "Cannot write the log file %s: %s; logging to standard output only\n", path.c_str(),
                 reason.c_str());
}

void DailyRotatingFileSink::rotate() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    auto tm = local_tm(started_);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "r%Y-%m-%d_%H-%M-%S", &tm);
    std::string rotated_name = base_ + "_" + stamp + ".log";
    std::error_code ec;
    // Only the newest finished day is kept.
    for (const auto& entry : fs::directory_iterator(folder_, ec)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(base_ + "_r") && name.ends_with(".log") && name != base_ + "_rCURRENT.log" &&
            name != rotated_name) {
            fs::remove(entry.path(), ec);
        }
    }
    fs::rename(current_path(), folder_ / rotated_name, ec);
    started_ = clock_();
    open_file();
}

void DailyRotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    if (unusable_) return;
    if (!file_) open_current();
    if (file_ && !same_local_day(started_, clock_())) rotate();
    if (!file_) return;
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::fwrite(buf.data(), 1, buf.size(), file_);
    std::fflush(file_);
}

void DailyRotatingFileSink::flush_() {
    if (file_) std::fflush(file_);
}

namespace {

// The one sink of every logger: it hands each message to the sinks installed now. A logger's own
// sink list is not safe to change while other threads log, so that list never changes.
class InstalledSinks final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    /// Puts `sinks` in place; the old ones are given back to be freed outside the lock.
    std::vector<spdlog::sink_ptr> replace(std::vector<spdlog::sink_ptr> sinks) {
        // The same mutex is held by `base_sink` while a record is forwarded, so a record sees
        // either the old list or the new one, never a mix.
        const std::lock_guard lock(mutex_);
        return std::exchange(sinks_, std::move(sinks));
    }

  private:
    // A sink that fails keeps no record from the others: the copy on standard output stays whatever
    // becomes of the file.
    void sink_it_(const spdlog::details::log_msg& msg) override {
        for (const auto& sink : sinks_) {
            try {
                if (sink->should_log(msg.level)) sink->log(msg);
            } catch (const std::exception&) {
                // Logging failures are the logger's own; the records go on.
            }
        }
    }
    void flush_() override {
        for (const auto& sink : sinks_) {
            try {
                sink->flush();
            } catch (const std::exception&) {
            }
        }
    }
    // Each installed sink keeps its own format.
    void set_pattern_(const std::string&) override {}
    void set_formatter_(std::unique_ptr<spdlog::formatter>) override {}

    std::vector<spdlog::sink_ptr> sinks_;
};

// `mutex` guards the flag, the filter and the map. The sink pointer stays the same for the whole
// run, as each logger holds a copy of it.
struct Installed {
    std::mutex mutex;
    std::shared_ptr<InstalledSinks> sink = std::make_shared<InstalledSinks>();
    bool any_sink = false;
    LevelFilter filter = LevelFilter::standard();
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Installed& installed() {
    static auto* state = new Installed();  // never destroyed: threads may log during exit
    return *state;
}

}  // namespace

// Example: "/home/src/app/src/utils/logger.cpp" is cut at the second "src" and gives
// "quor_veldra::utils::logger".
std::string module_target(std::string_view file) {
    std::string target = "quor_veldra";
    // The last "src" component: the program's sources, whatever folder the tree is in.
    std::size_t at = file.starts_with("src/") ? 0 : std::string_view::npos;
    // The added 1 steps over the leading slash, so `at` points to the "s" of "src/" in both cases
    // and `at + 4` is the start of the rest.
    if (auto slash = file.rfind("/src/"); slash != std::string_view::npos) at = slash + 1;
    if (at == std::string_view::npos) return target;
    auto rest = file.substr(at + 4);
    // A dot counts as the start of an extension only in the last component: "a.b/c" stays whole.
    if (auto dot = rest.rfind('.');
        dot != std::string_view::npos && rest.find('/', dot) == std::string_view::npos)
        rest = rest.substr(0, dot);
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto part = rest.substr(0, slash);
        // Empty and "." components add nothing, so "src/./utils//x.cpp" and "src/utils/x.cpp"
        // share a target.
        if (!part.empty() && part != ".") {
            target += "::";
            target += part;
        }
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return target;
}

std::shared_ptr<spdlog::logger> log_target(std::string_view target) {
    auto& s = installed();
    std::lock_guard lock(s.mutex);
    auto it = s.loggers.find(target);
    if (it != s.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(std::string(target), s.sink);
    // Before any sinks are installed the logger is off, so its records are dropped at the level
    // check; `init_logger` raises the level later.
    logger->set_level(s.any_sink ? s.filter.level_of(target) : spdlog::level::off);
    logger->flush_on(spdlog::level::trace);
    s.loggers.emplace(std::string(target), logger);
    return logger;
}

bool init_logger(const LoggerSetup& setup) {
    LevelFilter filter = LevelFilter::standard();
    if (setup.filter_text) {
        auto parsed = LevelFilter::parse(*setup.filter_text);
        if (!parsed) return false;
        filter = *parsed;
    }
    std::vector<spdlog::sink_ptr> sinks;
    std::error_code ec;
    fs::create_directories(setup.folder, ec);
    const std::optional<std::string> failure =
        ec ? std::optional<std::string>("Failed to create log folder " + setup.folder.string() + ": " +
                                        ec.message())
           : std::nullopt;
    if (!failure) {
        auto file = std::make_shared<DailyRotatingFileSink>(setup.folder, setup.base_name, setup.clock);
        file->set_formatter(std::make_unique<LogsFormat>());
        sinks.push_back(file);
    }
    // Without a file the copy on standard output still goes on.
    if (setup.copy_to_stdout) {
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(std::make_unique<LogsFormat>());
        out->set_level(spdlog::level::debug);
        sinks.push_back(out);
    }
    if (sinks.empty()) {
        // Still tell the user on standard output that file logging is off.
        auto out = std::make_shared<spdlog::sinks::stdout_sink_mt>();
        out->set_formatter(std::make_unique<LogsFormat>());
        spdlog::logger fallback("quor_veldra::utils::logger", out);
        fallback.error("Failed to start logger: {}", *failure);
        return false;
    }
    auto& s = installed();
    std::vector<spdlog::sink_ptr> old;
    {
        std::lock_guard lock(s.mutex);
        old = s.sink->replace(std::move(sinks));
        s.any_sink = true;
        s.filter = std::move(filter);
        for (auto& [name, logger] : s.loggers) logger->set_level(s.filter.level_of(name));
    }
    if (failure) log_target("quor_veldra::utils::logger")->error("Failed to start logger: {}", *failure);
    return true;
}

std::optional<fs::path> log_folder() {
    // Inside the store's folder, so the app keeps everything in one place.
    auto folder = webui::KeyValueStore::user_folder("quor_veldra");
    if (!folder) return std::nullopt;
    return *folder / "log";
}

void init_logger() {
    auto folder = log_folder();
    if (!folder) return;
    std::cout << "Logs will be saved to: " << folder->string() << std::endl;
    LoggerSetup setup;
    setup.folder = *folder;
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the default base name stays.
    if (!ec && !exe.empty()) setup.base_name = exe.stem().string();
    // A variable that is set but blank still becomes a filter text; `parse` refuses it and nothing
    // is installed.
    if (const char* env = std::getenv("SPDLOG_LEVEL")) setup.filter_text = std::string(env);
    init_logger(setup);
}

}  // namespace quor_veldra
