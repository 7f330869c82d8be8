/*
 * Turns enums, records and messages into text: display strings for resolutions and frame rates,
 * variant names, and a debug layout shared by all the records. The public debug functions pass
 * through debug_of, which starts an empty string and lets append_debug recurse by type through
 * optionals, lists and nested records, all adding to that one string. Record and variant names
 * come from the descriptor tables, so a field added to a descriptor is printed without a change
 * here. Enum lookups use the enumerator's number as an index, so the tables must stay in
 * declaration order.
 */
#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common_brel/data/cli_args.hpp"
#include "common_brel/data/client_message.hpp"
#include "common_brel/data/common_monitor_handler.hpp"
#include "common_brel/data/fps.hpp"
#include "common_brel/data/resolution.hpp"
#include "common_brel/data/server_message.hpp"
#include "common_brel/debug_form.hpp"
#include "descriptors.hpp"

namespace common_brel {
namespace {

// The position is the enumerator's number. Swapping two entries still compiles but changes both
// to_string and from_string.
constexpr std::array<std::string_view, 7> resolution_texts = {"480p",  "720p",  "1080p",   "1440p",
                                                              "2160p", "4320p", "Captured"};
// to_int parses these same entries, so an entry such as "60 fps" would make it abort.
constexpr std::array<std::string_view, 5> fps_texts = {"30", "60", "75", "90", "120"};

// Debug form of any value the records hold, in the same layout for every record.
void append_debug(std::string& out, bool v) {
    out += v ? "true" : "false";
}
void append_debug(std::string& out, std::uint32_t v) {
    out += std::to_string(v);
}
void append_debug(std::string& out, std::int32_t v) {
    out += std::to_string(v);
}
void append_debug(std::string& out, float v) {
    out += debug_float(v);
}
void append_debug(std::string& out, double v) {
    out += debug_float(v);
}
void append_debug(std::string& out, const std::string& v) {
    out += debug_quoted(v);
}

// The value indexes the name table directly, so pass declared enumerators, not numbers cast from
// elsewhere.
template <detail::IsEnum E>
void append_debug(std::string& out, E v) {
    out += detail::Enum<E>::names[static_cast<std::size_t>(v)];
}

// Declared ahead of the optional and list templates because they call it for the records they
// hold, while its definition calls them back for its fields.
template <detail::IsRecord T>
void append_debug(std::string& out, const T& v);

template <class T>
void append_debug(std::string& out, const std::optional<T>& v) {
    if (!v) {
        out += "None";
        return;
    }
    out += "Some(";
    append_debug(out, *v);
    out += ')';
}

template <class T>
void append_debug(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i != 0) out += ", ";
        append_debug(out, v[i]);
    }
    out += ']';
}

template <detail::IsRecord T>
void append_debug(std::string& out, const T& v) {
    out += detail::Record<T>::name;
    out += " { ";
    bool first = true;
    // The fold visits the fields in descriptor order, and `first` suppresses the separator once. A
    // record T with a = 1 and b = true gives "T { a: 1, b: true }".
    std::apply(
        [&](const auto&... f) {
            ((out += first ? "" : ", ", first = false, out += f.name, out += ": ",
              append_debug(out, v.*(f.member))),
             ...);
        },
        detail::Record<T>::fields);
    out += " }";
}

template <class T>
std::string debug_of(const T& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

}  // namespace

namespace resolution {
std::string_view to_string(Resolution r) noexcept {
    return resolution_texts[static_cast<std::size_t>(r)];
}
// Compares whole display texts, case included: "1080p" is found, while "1080P" and "1080" give
// nullopt.
std::optional<Resolution> from_string(std::string_view text) noexcept {
    for (auto r : all) {
        if (to_string(r) == text) return r;
    }
    return std::nullopt;
}
std::string_view variant_name(Resolution r) noexcept {
    return detail::Enum<Resolution>::names[static_cast<std::size_t>(r)];
}
}  // namespace resolution

namespace fps {
std::string_view to_string(Fps f) noexcept {
    return fps_texts[static_cast<std::size_t>(f)];
}
// Derives the number from the display text, so there is no second table to keep in step: index 1
// gives "60", which parses to 60.
std::uint32_t to_int(Fps f) noexcept {
    const auto text = to_string(f);
    std::uint32_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The five texts are decimal numbers; anything else is a broken table.
    if (ec != std::errc{} || end != text.data() + text.size()) std::abort();
    return n;
}
std::optional<Fps> from_string(std::string_view text) noexcept {
    for (auto f : all) {
        if (to_string(f) == text) return f;
    }
    return std::nullopt;
}
std::string_view variant_name(Fps f) noexcept {
    return detail::Enum<Fps>::names[static_cast<std::size_t>(f)];
}
}  // namespace fps

namespace client_message {
std::string_view variant_name(ClientMessage m) noexcept {
    return detail::Enum<ClientMessage>::names[static_cast<std::size_t>(m)];
}
}  // namespace client_message

std::string_view ServerMessage::variant_name() const noexcept {
    return detail::variant_names<ServerMessage>[value.index()];
}

std::string to_debug_string(Resolution r) {
    return debug_of(r);
}
std::string to_debug_string(Fps f) {
    return debug_of(f);
}
std::string to_debug_string(ClientMessage m) {
    return debug_of(m);
}
std::string to_debug_string(const RenderingWindowProperties& p) {
    return debug_of(p);
}
std::string to_debug_string(const RenderingWindow& w) {
    return debug_of(w);
}
std::string to_debug_string(const CliArgs& a) {
    return debug_of(a);
}
std::string to_debug_string(const MonitorDescriptor& d) {
    return debug_of(d);
}

// A variant without data prints as its bare name; one that wraps a value adds that value's debug
// form in parentheses.
std::string to_debug_string(const ServerMessage& m) {
    std::string out(m.variant_name());
    // The index arrives as a type, so index() is a constant that std::get can use. The constexpr
    // test keeps `a.member` from being compiled for alternatives that have none.
    detail::with_alternative<ServerMessage>(m.index(), [&](auto index, const auto& a) {
        if constexpr (detail::IsNewtype<std::remove_cvref_t<decltype(a)>>) {
            out += '(' + debug_of(std::get<index()>(m.value).*(a.member)) + ')';
        }
    });
    return out;
}

}  // namespace common_brel
