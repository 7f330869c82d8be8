/*
 * Turns JSON text into `AppUpdate` values without building a document tree, and writes them back
 * as JSON or as a debug line. The JSON library's SAX parser calls `Reader`, which tracks the
 * nesting depth, finds where the wanted entry begins and forwards its events to an `EntryDecoder`
 * with depths counted from that entry. The decoder notes the first problem instead of stopping the
 * parse, so broken JSON and a badly shaped entry stay separate outcomes. Its `result` is
 * meaningful only after the parse has succeeded.
 */
#include "models/app_update.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "common_brel/debug_form.hpp"

namespace quor_veldra {

namespace {

using json = nlohmann::json;

// Same order as `fields`: one index serves both tables, `seen_` and the array form, so index 4
// means "releaseDate", `release_date` and the fifth element. Reordering one table alone would
// store texts in the wrong field.
constexpr std::array<std::string_view, 6> keys = {"version",   "url",         "checksum",
                                                  "changelog", "releaseDate", "size"};

std::array<std::string*, 6> fields(AppUpdate& u) {
    return {&u.version, &u.url, &u.checksum, &u.changelog, &u.release_date, &u.size};
}

// A value as the reader's errors name it, or a text.
struct Token {
    bool is_text = false;
    std::string text;  // the text itself, or how an unexpected value is named
};

Token named(std::string name) {
    return Token{false, std::move(name)};
}

// Decodes one `AppUpdate` from the reading events of one value. `level` counts from that value:
// 0 is the value itself, 1 its members, deeper ones are skipped.
class EntryDecoder {
  public:
    void scalar(std::size_t level, const Token& t) {
        if (level == 0) {
            // A text is dumped as JSON to get its quotes and escapes; the replace handler keeps
            // invalid UTF-8 from throwing here.
            auto name = t.is_text
                            ? "string " + json(t.text).dump(-1, ' ', false, json::error_handler_t::replace)
                            : t.text;
            fail("invalid type: " + name + ", expected struct AppUpdate");
        } else if (level == 1) {
            member(t);
        }
    }
    void open(std::size_t level, bool object) {
        if (level == 0) {
            form_ = object ? Form::Object : Form::Array;
        } else if (level == 1) {
            member(named(object ? "map" : "sequence"));
        }
    }
    void key(std::size_t level, const std::string& k) {
        if (level != 1) return;
        // An unknown key sets -1, which makes `member` drop the value that follows; a repeated key
        // is noted before its value is seen.
        auto at = std::find(keys.begin(), keys.end(), k);
        field_ = at == keys.end() ? -1 : static_cast<int>(at - keys.begin());
        if (field_ >= 0 && seen_[static_cast<std::size_t>(field_)]) fail("duplicate field `" + k + "`");
        if (field_ >= 0) seen_[static_cast<std::size_t>(field_)] = true;
    }

    // The order of the tests decides which problem is told: the first one noted, then a wrong
    // array length, then the first absent field in `keys` order. An array of five texts gives
    // "invalid length 5", not a missing "size".
    [[nodiscard]] quor::Result<AppUpdate, AppUpdateError> result() const {
        if (error_) return quor::Err{AppUpdateError{*error_}};
        if (form_ == Form::Array && length_ != keys.size())
            return quor::Err{AppUpdateError{"invalid length " + std::to_string(length_) +
                                            ", expected struct AppUpdate with 6 elements"}};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!seen_[i]) return quor::Err{AppUpdateError{"missing field `" + std::string(keys[i]) + "`"}};
        }
        return update_;
    }

  private:
    enum class Form { None, Object, Array };

    void member(const Token& t) {
        int index = field_;
        if (form_ == Form::Array) {
            // Elements past the sixth store nothing but are still counted, so seven elements end
            // as "invalid length 7".
            index = length_ < keys.size() ? static_cast<int>(length_) : -1;
            if (length_ < keys.size()) seen_[length_] = true;
            ++length_;
        }
        if (index < 0) return;  // a key that names no field, or an element past the six
        if (!t.is_text) return fail("invalid type: " + t.text + ", expected a string");
        *fields(update_)[static_cast<std::size_t>(index)] = t.text;
    }
    void fail(std::string reason) {
        if (!error_) error_ = std::move(reason);
    }

    Form form_ = Form::None;
    int field_ = -1;
    std::size_t length_ = 0;
    std::array<bool, 6> seen_{};
    AppUpdate update_;
    std::optional<std::string> error_;
};

// The reading events of nlohmann's SAX parser, with a depth limit; the entry is either the whole
// text or the value under one key of the top object. Nothing else is kept.
class Reader {
  public:
    // No key: the whole text is the entry.
    explicit Reader(std::optional<std::string_view> platform_key) : platform_key_(platform_key) {}

    std::optional<std::string> error;
    bool top_is_object = false;
    std::optional<EntryDecoder> entry;

    bool null() { return scalar(named("null")); }
    bool boolean(bool v) { return scalar(named(std::string("boolean `") + (v ? "true" : "false") + "`")); }
    bool number_integer(json::number_integer_t v) {
        return scalar(named("integer `" + std::to_string(v) + "`"));
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return scalar(named("integer `" + std::to_string(v) + "`"));
    }
    bool number_float(json::number_float_t v, const json::string_t& /*text*/) {
        return scalar(named("floating point `" + json(v).dump() + "`"));
    }
    bool string(json::string_t& v) { return scalar(Token{true, std::move(v)}); }
    bool binary(json::binary_t& /*v*/) { return true; }  // JSON text has no binary values
    bool start_object(std::size_t /*size*/) { return open(true); }
    bool start_array(std::size_t /*size*/) { return open(false); }
    bool key(json::string_t& k) {
        if (platform_key_ && level_ == 1) next_is_entry_ = k == *platform_key_;
        if (in_entry()) entry->key(level_ - entry_level_, k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t /*position*/, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        error = ex.what();
        return false;
    }

  private:
    [[nodiscard]] bool in_entry() const { return entry_open_ && level_ >= entry_level_; }
    // A value begins at the current level: the entry's own value starts it.
    void begin_value() {
        // Without a platform key the value at level 0 is the entry; with one it is the value right
        // after the matching key at level 1, so the same name deeper down is ignored.
        const bool is_entry = platform_key_ ? (level_ == 1 && next_is_entry_) : level_ == 0;
        if (!is_entry) return;
        entry.emplace();  // a repeated key: the last one counts
        entry_open_ = true;
        entry_level_ = level_;
        next_is_entry_ = false;
    }
    bool scalar(const Token& t) {
        begin_value();
        if (in_entry()) {
            entry->scalar(level_ - entry_level_, t);
            // A scalar entry ends with itself; left open, the siblings after it would reach its
            // decoder too.
            if (level_ == entry_level_) entry_open_ = false;
        }
        return true;
    }
    bool open(bool object) {
        // Tested before going deeper: with the limit of 128, the 128th nested bracket arrives at
        // level 127 and passes, the 129th arrives at level 128 and is refused. Returning false
        // ends the parse.
        if (level_ >= app_update_max_depth) {
            error = "recursion limit exceeded";
            return false;
        }
        if (level_ == 0) top_is_object = object;
        begin_value();
        // The opening bracket is reported before the level rises, so the entry sees its own at
        // depth 0 and its members at depth 1; `close` lowers the level first to match.
        if (in_entry()) entry->open(level_ - entry_level_, object);
        ++level_;
        return true;
    }
    bool close() {
        --level_;
        if (in_entry() && level_ == entry_level_) entry_open_ = false;
        return true;
    }

    std::optional<std::string_view> platform_key_;
    std::size_t level_ = 0;
    bool next_is_entry_ = false;
    bool entry_open_ = false;
    std::size_t entry_level_ = 0;
};

// One JSON value, nothing but blanks after it.
bool read(std::string_view text, Reader& reader) {
    return json::sax_parse(text.data(), text.data() + text.size(), &reader) && !reader.error;
}

}  // namespace

std::string to_string(const AppUpdate& u) {
    nlohmann::ordered_json j;
    // `fields` needs a mutable object, hence the copy; `ordered_json` keeps the insertion order
    // where plain `json` would sort the keys.
    AppUpdate copy = u;
    auto f = fields(copy);
    for (std::size_t i = 0; i < keys.size(); ++i) j[std::string(keys[i])] = *f[i];
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

quor::Result<AppUpdate, AppUpdateError> parse_app_update(std::string_view text) {
    Reader reader(std::nullopt);
    if (!read(text, reader)) return quor::Err{AppUpdateError{reader.error.value_or("invalid JSON")}};
    // A successful parse has begun a value at level 0, so `entry` is set here.
    return reader.entry->result();
}

quor::Result<UpdateListEntry, AppUpdateError> read_update_list(std::string_view text,
                                                               std::string_view platform_key) {
    Reader reader(platform_key);
    // Three outcomes are kept apart: unreadable text is an outer error, a platform without an
    // entry is an empty `UpdateListEntry`, and an entry of the wrong shape, such as null, is an
    // error held inside it.
    if (!read(text, reader)) return quor::Err{AppUpdateError{reader.error.value_or("invalid JSON")}};
    if (!reader.top_is_object || !reader.entry) return UpdateListEntry{};
    return UpdateListEntry{reader.entry->result()};
}

std::string to_debug_string(const AppUpdate& u) {
    using common_brel::debug_quoted;
    return "AppUpdate { version: " + debug_quoted(u.version) + ", url: " + debug_quoted(u.url) +
           ", checksum: " + debug_quoted(u.checksum) + ", changelog: " + debug_quoted(u.changelog) +
           ", release_date: " + debug_quoted(u.release_date) + ", size: " + debug_quoted(u.size) + " }";
}

}  // namespace quor_veldra
