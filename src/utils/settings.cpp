/*
 * Locates the user's settings file and parses its text into a map. After one bounded read, a
 * single pass cuts views out of that text and copies only the entries it keeps.
 */
#include "utils/settings.hpp"

#include <QStandardPaths>
#include <string_view>

#include "utils/logger.hpp"
#include "webui/store.hpp"

namespace quor_veldra {

namespace {

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::filesystem::path settings_file() {
    auto config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    // Without this, the path would become relative and depend on the working directory.
    if (config.empty()) return {};
    return std::filesystem::path(config) / "quor_veldra" / "settings";
}

Settings read_settings(const std::filesystem::path& file) {
    Settings settings;
    // One byte past the limit tells a file that is too long.
    auto read = webui::read_regular_file(file, settings_file_limit + 1);
    if (!read) return settings;
    const std::string& text = *read;
    if (text.size() > settings_file_limit) {
        log().warn("Settings file {} is longer than {} bytes: ignored", file.string(), settings_file_limit);
        return settings;
    }
    std::string_view rest = text;
    while (!rest.empty()) {
        auto end = rest.find('\n');
        auto line = rest.substr(0, end);
        // A last line without a line feed has end == npos; end + 1 would then wrap to 0 and the
        // loop would never finish.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        auto key = trim(line.substr(0, eq));
        if (key.empty()) continue;
        // Only the first '=' separates, so "a = b=c" stores "b=c" under "a".
        settings.insert_or_assign(std::string(key), std::string(trim(line.substr(eq + 1))));
    }
    return settings;
}

}  // namespace quor_veldra
