// The settings file: `KEY=value` lines in "settings" of the configuration folder's "quor_veldra",
// read in this one place so that every setting follows the same rule.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace quor_veldra {

/// The longest settings file read (a few lines are expected); a longer one is ignored whole.
inline constexpr std::size_t settings_file_limit = std::size_t{64} * 1024;

/// Setting values by key.
using Settings = std::map<std::string, std::string, std::less<>>;

/// The settings file of this user; empty when there is no configuration folder.
[[nodiscard]] std::filesystem::path settings_file();

/// The `KEY=value` lines of `file`, key and value without leading or trailing blanks (spaces, tabs,
/// carriage returns). Lines without '=' or with an empty key are skipped; the last line of a key
/// wins. A missing, unreadable or too long file gives no settings, and so does anything that is not
/// a regular file (a FIFO, device, socket or folder), which is never waited on.
[[nodiscard]] Settings read_settings(const std::filesystem::path& file);

}  // namespace quor_veldra
