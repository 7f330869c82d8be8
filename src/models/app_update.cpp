#include "models/app_update.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <set>

#include "common_brel/debug_form.hpp"

namespace quor_veldra {

namespace {

constexpr std::array<std::string_view, 6> keys = {"version",   "url",         "checksum",
                                                  "changelog", "releaseDate", "size"};

std::array<std::string*, 6> fields(AppUpdate& u) {
    return {&u.version, &u.url, &u.checksum, &u.changelog, &u.release_date, &u.size};
}

std::string type_name(const nlohmann::json& j) {
    switch (j.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + j.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + j.dump() + "`";
        case nlohmann::json::value_t::string:
            return "string " + j.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

std::string to_string(const AppUpdate& u) {
    nlohmann::ordered_json j;
    AppUpdate copy = u;
    auto f = fields(copy);
    for (std::size_t i = 0; i < keys.size(); ++i) j[std::string(keys[i])] = *f[i];
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

quor::Result<AppUpdate, AppUpdateError> parse_app_update(std::string_view text) {
    // Repeated keys are refused, so they are caught while parsing (the parsed object keeps one).
    std::string repeated;
    std::vector<std::set<std::string>> seen;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::object_start) {
            seen.resize(static_cast<std::size_t>(depth) + 1);
            seen[static_cast<std::size_t>(depth)].clear();
        } else if (event == nlohmann::json::parse_event_t::key && depth == 1 && repeated.empty()) {
            auto key = parsed.get<std::string>();
            if (!seen.at(0).insert(key).second) repeated = key;
        }
        return true;
    };
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(text.begin(), text.end(), callback);
    } catch (const nlohmann::json::exception& e) {
        return quor::Err{AppUpdateError{e.what()}};
    }
    AppUpdate u;
    auto f = fields(u);
    if (j.is_object()) {
        if (!repeated.empty() && std::find(keys.begin(), keys.end(), repeated) != keys.end())
            return quor::Err{AppUpdateError{"duplicate field `" + repeated + "`"}};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            auto it = j.find(std::string(keys[i]));
            if (it == j.end())
                return quor::Err{AppUpdateError{"missing field `" + std::string(keys[i]) + "`"}};
            if (!it->is_string())
                return quor::Err{AppUpdateError{"invalid type: " + type_name(*it) + ", expected a string"}};
            *f[i] = it->get<std::string>();
        }
        return u;
    }
    if (j.is_array()) {
        if (j.size() != keys.size())
            return quor::Err{AppUpdateError{"invalid length " + std::to_string(j.size()) +
                                            ", expected struct AppUpdate with 6 elements"}};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!j[i].is_string())
                return quor::Err{AppUpdateError{"invalid type: " + type_name(j[i]) + ", expected a string"}};
            *f[i] = j[i].get<std::string>();
        }
        return u;
    }
    return quor::Err{AppUpdateError{"invalid type: " + type_name(j) + ", expected struct AppUpdate"}};
}

std::string to_debug_string(const AppUpdate& u) {
    using common_brel::debug_quoted;
    return "AppUpdate { version: " + debug_quoted(u.version) + ", url: " + debug_quoted(u.url) +
           ", checksum: " + debug_quoted(u.checksum) + ", changelog: " + debug_quoted(u.changelog) +
           ", release_date: " + debug_quoted(u.release_date) + ", size: " + debug_quoted(u.size) + " }";
}

}  // namespace quor_veldra
