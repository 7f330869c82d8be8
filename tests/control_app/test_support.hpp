// Helpers for the control app's tests: a log written to a folder of the test's own, a temporary
// folder, and waiting for something another thread does.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "utils/logger.hpp"

namespace quor_veldra::test {

/// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir() {
        std::string templ = (std::filesystem::temp_directory_path() / "quor_veldra_test_XXXXXX").string();
        path_ = ::mkdtemp(templ.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

/// Installs the logger on a folder of its own (no copy on standard output) and reads it back.
class LogCapture {
  public:
    explicit LogCapture(std::optional<std::string> filter = std::nullopt) {
        LoggerSetup setup;
        setup.folder = dir_.path();
        setup.base_name = "test";
        setup.filter_text = std::move(filter);
        setup.copy_to_stdout = false;
        installed_ = init_logger(setup);
    }
    [[nodiscard]] bool installed() const { return installed_; }
    [[nodiscard]] std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::ifstream in(dir_.path() / "test_rCURRENT.log");
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    [[nodiscard]] bool contains(const std::string& line) const {
        for (const auto& l : lines()) {
            if (l == line) return true;
        }
        return false;
    }
    [[nodiscard]] std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l == line ? 1 : 0;
        return n;
    }

  private:
    TempDir dir_;
    bool installed_ = false;
};

/// Waits (generously) until `done` holds; false when it never did.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

/// What a process run as another user needs. That user may reach neither the build folder (a clone in
/// a private folder) nor the sanitizers' suppression files in the sources: `program` is a copy of the
/// program in the given folder, and `environment` this process's sanitizer settings with those files
/// copied beside it, as words to put before the command ("env NAME='value' ...").
struct ForAnotherUser {
    std::filesystem::path program;
    std::string environment;
};

/// Copies `program` and the suppression files named in the sanitizers' settings into `folder`, which
/// it makes readable by everyone (the folders above it are the caller's business).
inline ForAnotherUser for_another_user(const std::filesystem::path& folder,
                                       const std::filesystem::path& program) {
    namespace fs = std::filesystem;
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
    const auto runnable = readable | fs::perms::group_exec | fs::perms::others_exec;
    fs::create_directories(folder);
    fs::permissions(folder, runnable);
    ForAnotherUser made{folder / program.filename(), "env"};
    fs::copy_file(program, made.program, fs::copy_options::overwrite_existing);
    fs::permissions(made.program, runnable);
    int copies = 0;
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        const char* value = std::getenv(name);
        if (value == nullptr) continue;
        std::string rewritten;
        std::string_view rest(value);
        while (!rest.empty()) {
            const std::size_t end = std::min(rest.find(':'), rest.size());
            std::string option(rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
            if (option.starts_with("suppressions=")) {
                const fs::path copy = folder / ("suppressions-" + std::to_string(++copies) + ".supp");
                fs::copy_file(option.substr(13), copy, fs::copy_options::overwrite_existing);
                fs::permissions(copy, readable & ~fs::perms::owner_exec);
                option = "suppressions=" + copy.string();
            }
            rewritten += (rewritten.empty() ? "" : ":") + option;
        }
        made.environment += std::string(" ") + name + "='" + rewritten + "'";
    }
    return made;
}

/// Writes an executable shell script.
inline std::filesystem::path write_script(const std::filesystem::path& path, const std::string& body) {
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

}  // namespace quor_veldra::test
