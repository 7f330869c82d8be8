// Typed readers. nlohmann's SAX parser gives every event in order (repeated keys included) and
// tells integers from floats; the events build a small tree with the input position after each
// value and key, and the typed decoding walks that tree in text order, so the first problem in
// the text is the one reported.
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common_brel/debug_form.hpp"
#include "common_brel/json.hpp"
#include "descriptors.hpp"
#include "float_text.hpp"

namespace common_brel {
namespace {

// Deeper nesting is refused, which also bounds the recursion of decoding and destruction.
constexpr std::size_t max_depth = 128;

struct Fail {
    std::string reason;
    std::size_t pos = 0;  // bytes read when the problem was seen
};

// `kind` tells which of the value members is meaningful; the others keep their defaults. In a
// finished object `items`, `keys` and `key_ends` have the same length, and repeated keys are all
// kept so that the decoder can report them.
struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };
    Kind kind = Kind::Null;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0.0;
    std::string s;
    std::vector<Node> items;            // array elements, or object values
    std::vector<std::string> keys;      // object keys, parallel to items
    std::vector<std::size_t> key_ends;  // position after each key
    std::size_t end = 0;                // position after the value
};

// A char pointer that publishes how far the parser has read.
class TrackingIterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator() = default;
    // `furthest` points to a variable outside the iterator, because the parser works on copies and
    // their progress would otherwise be lost. All copies publish to the same variable; a null
    // pointer turns publishing off, as for the end iterator.
    TrackingIterator(const char* p, const char** furthest) : p_(p), furthest_(furthest) {}
    reference operator*() const { return *p_; }
    TrackingIterator& operator++() {
        ++p_;
        // Moves forward only, so advancing an older copy cannot take the published position back.
        if (furthest_ != nullptr && p_ > *furthest_) *furthest_ = p_;
        return *this;
    }
    TrackingIterator operator++(int) {
        auto old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.p_ == b.p_; }

  private:
    const char* p_ = nullptr;
    const char** furthest_ = nullptr;
};

// Accepts any byte that can occur inside a JSON number, in any order; number_end uses it to
// recognise a byte read beyond the number.
bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The library's own text for a syntax error, without its exception tag and position prefix.
std::string syntax_reason(std::string what) {
    if (what.starts_with("[json.exception.")) {
        auto close = what.find("] ");
        if (close != std::string::npos) what.erase(0, close + 2);
    }
    if (what.starts_with("parse error")) {
        auto colon = what.find(": ");
        if (colon != std::string::npos) what.erase(0, colon + 2);
    }
    return what;
}

// Receives the parser's events and builds the tree under `root`. Each handler returns true to go
// on; one that returns false has set `fail` first, so after parsing `fail` alone tells whether the
// tree is complete. The text and the `furthest` variable must outlive the builder.
class TreeBuilder {
  public:
    using json = nlohmann::json;

    TreeBuilder(std::string_view text, const char* const* furthest) : text_(text), furthest_(furthest) {}

    Node root;
    std::optional<Fail> fail;

    bool null() {
        add(Node::Kind::Null).end = pos();
        return true;
    }
    bool boolean(bool v) {
        auto& n = add(Node::Kind::Bool);
        n.b = v;
        n.end = pos();
        return true;
    }
    // The parser sends integers with a minus sign here and the others to number_unsigned. An
    // integer too large for 64 bits arrives as a float, so it is later refused as a floating point
    // value where an integer is expected.
    bool number_integer(json::number_integer_t v) {
        auto& n = add(Node::Kind::Int);
        n.i = v;
        n.end = number_end();
        return true;
    }
    bool number_unsigned(json::number_unsigned_t v) {
        auto& n = add(Node::Kind::UInt);
        n.u = v;
        n.end = number_end();
        return true;
    }
    bool number_float(json::number_float_t v, const json::string_t& /*text*/) {
        auto& n = add(Node::Kind::Float);
        n.f = v;
        n.end = number_end();
        return true;
    }
    bool string(json::string_t& v) {
        auto& n = add(Node::Kind::String);
        // The parser hands over its own string buffer, which may be moved from.
        n.s = std::move(v);
        n.end = pos();
        return true;
    }
    bool binary(json::binary_t& /*v*/) { return true; }  // JSON text has no binary values
    bool start_object(std::size_t /*size*/) { return open(Node::Kind::Object); }
    bool key(json::string_t& k) {
        // The key arrives before its value, so for a moment `keys` is one longer than `items`; the
        // next add fills the gap and keeps them parallel.
        stack_.back()->keys.push_back(std::move(k));
        stack_.back()->key_ends.push_back(pos());
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t /*size*/) { return open(Node::Kind::Array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t position, const std::string& /*last_token*/,
                     const nlohmann::detail::exception& ex) {
        // The library's position counts the bytes read and may lie past the end of the text when
        // the input stops early; `at` limits it.
        fail = Fail{syntax_reason(ex.what()), position};
        return false;
    }

  private:
    std::size_t pos() const { return static_cast<std::size_t>(*furthest_ - text_.data()); }
    // The lexer reads one byte past a number to see where it ends.
    std::size_t number_end() const {
        // In `[12,3]` the lexer has read the comma when 12 is reported, so the position is 4 and
        // steps back to 3. A number that ends the text has no byte after it, and its last digit
        // keeps the position as it is.
        auto p = pos();
        if (p > 0 && !is_number_char(text_[p - 1])) --p;
        return p;
    }
    Node& add(Node::Kind kind) {
        // An empty stack means the top-level value, which is stored in `root`; everything else is
        // appended to the innermost open array or object.
        if (stack_.empty()) {
            root.kind = kind;
            return root;
        }
        auto& n = stack_.back()->items.emplace_back();
        n.kind = kind;
        return n;
    }
    bool open(Node::Kind kind) {
        // The check runs before the push, so 128 open levels are accepted and the 129th is
        // refused. Returning false stops the parser at once.
        if (stack_.size() >= max_depth) {
            fail = Fail{"recursion limit exceeded", pos()};
            return false;
        }
        // Only the newest child of an open node can still grow, so these pointers stay valid.
        stack_.push_back(&add(kind));
        return true;
    }
    bool close() {
        // The closing bracket has just been read, so the end of an array or object includes it.
        stack_.back()->end = pos();
        stack_.pop_back();
        return true;
    }

    std::string_view text_;
    const char* const* furthest_;
    std::vector<Node*> stack_;
};

std::string json_double(double v) {
    std::string out;
    detail::append_json_float(out, v);
    return out;
}

// What serde calls the unexpected value, for "invalid type" and "invalid value" reasons.
std::string unexpected(const Node& n) {
    // Builds the middle part of a reason: the number 5 where a string is wanted gives "invalid
    // type: integer `5`, expected a string".
    switch (n.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Bool:
            return n.b ? "boolean `true`" : "boolean `false`";
        case Node::Kind::Int:
            return "integer `" + std::to_string(n.i) + "`";
        case Node::Kind::UInt:
            return "integer `" + std::to_string(n.u) + "`";
        case Node::Kind::Float:
            return "floating point `" + json_double(n.f) + "`";
        case Node::Kind::String:
            return "string " + debug_quoted(n.s);
        case Node::Kind::Array:
            return "sequence";
        case Node::Kind::Object:
            return "map";
    }
    return "value";
}

// Used on record members: an optional one may be absent from a JSON object, any other may not.
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class Tuple, class F>
void for_each_indexed(const Tuple& t, F&& f) {
    // Calls `f` for each element in order, with its index as a compile-time constant. The fold
    // cannot be left early, so callers that meet an error must skip the remaining calls
    // themselves.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (f(std::integral_constant<std::size_t, I>{}, std::get<I>(t)), ...);
    }
    (std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// Lists all names in their declared order, for example "unknown variant `F50`, expected one of
// `F30`, `F60`, `F75`, `F90`, `F120`".
template <std::size_t N>
std::string unknown_variant(const std::string& name, const std::array<std::string_view, N>& names) {
    std::string r = "unknown variant `" + name + "`, expected one of ";
    for (std::size_t i = 0; i < N; ++i) {
        if (i != 0) r += ", ";
        r += '`';
        r += names[i];
        r += '`';
    }
    return r;
}

// A float outside the float range becomes an infinity (or the largest float when it rounds there),
// without the undefined conversion.
float to_float(double d) {
    constexpr double max = std::numeric_limits<float>::max();
    // Halfway between the largest float and the next power of two: from here on it rounds to infinity.
    constexpr double overflow = 3.4028235677973366e38;
    // Only finite values beyond the float range need the detour: 1e39 becomes infinity and -1e39
    // minus infinity, while a value just above the largest float becomes the largest float.
    // Everything else takes the plain conversion, which rounds.
    if (std::isfinite(d) && std::fabs(d) > max) {
        const float magnitude = std::fabs(d) >= overflow ? std::numeric_limits<float>::infinity()
                                                         : std::numeric_limits<float>::max();
        return d > 0 ? magnitude : -magnitude;
    }
    return static_cast<float>(d);
}

// Walks the tree with one `read` overload per target type, and the descriptors choose the overload
// for enumerations, variants and records. A `read` returns false after setting `fail`, and every
// caller then stops, so the first problem is kept. The target may be partly filled after a failure
// and must not be used.
class Decoder {
  public:
    explicit Decoder(std::string_view text) : text_(text) {}

    std::optional<Fail> fail;

    bool read(const Node& n, bool& out) {
        if (n.kind != Node::Kind::Bool) return invalid_type(n, "a boolean");
        out = n.b;
        return true;
    }
    bool read(const Node& n, std::string& out) {
        if (n.kind != Node::Kind::String) return invalid_type(n, "a string");
        out = n.s;
        return true;
    }
    bool read(const Node& n, std::uint32_t& out) {
        // Accepts 0 to 4294967295. The number 4294967296 or -5 is an integer of the wrong size and
        // gives "invalid value"; 1.0 is a float and gives "invalid type", even though it is whole.
        if (n.kind == Node::Kind::UInt && n.u <= std::numeric_limits<std::uint32_t>::max()) {
            out = static_cast<std::uint32_t>(n.u);
            return true;
        }
        if (n.kind == Node::Kind::Int && n.i == 0) {  // "-0"
            out = 0;
            return true;
        }
        if (n.kind == Node::Kind::UInt || n.kind == Node::Kind::Int) return invalid_value(n, "u32");
        return invalid_type(n, "u32");
    }
    bool read(const Node& n, std::int32_t& out) {
        // Positive and negative integers come in different kinds, so each has its own range check:
        // 2147483647 passes here and -2147483648 passes below.
        if (n.kind == Node::Kind::UInt &&
            n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
            out = static_cast<std::int32_t>(n.u);
            return true;
        }
        if (n.kind == Node::Kind::Int && n.i >= std::numeric_limits<std::int32_t>::min() &&
            n.i <= std::numeric_limits<std::int32_t>::max()) {
            out = static_cast<std::int32_t>(n.i);
            return true;
        }
        if (n.kind == Node::Kind::UInt || n.kind == Node::Kind::Int) return invalid_value(n, "i32");
        return invalid_type(n, "i32");
    }
    bool read(const Node& n, double& out) {
        switch (n.kind) {
            // Integers are accepted for a floating-point member, so 60 and 60.0 both work;
            // integers too large to be held exactly are rounded.
            case Node::Kind::UInt:
                out = static_cast<double>(n.u);
                return true;
            case Node::Kind::Int:
                out = static_cast<double>(n.i);
                return true;
            case Node::Kind::Float:
                out = n.f;
                return true;
            default:
                return invalid_type(n, "f64");
        }
    }
    bool read(const Node& n, float& out) {
        switch (n.kind) {
            case Node::Kind::UInt:
                out = static_cast<float>(n.u);
                return true;
            case Node::Kind::Int:
                out = static_cast<float>(n.i);
                return true;
            case Node::Kind::Float:
                out = to_float(n.f);
                return true;
            default:
                return invalid_type(n, "f32");
        }
    }

    template <class T>
    bool read(const Node& n, std::optional<T>& out) {
        // An explicit null empties the optional. Any other value is read into a temporary first,
        // so a failed read leaves `out` unchanged.
        if (n.kind == Node::Kind::Null) {
            out.reset();
            return true;
        }
        T value{};
        if (!read(n, value)) return false;
        out = std::move(value);
        return true;
    }

    template <class T>
    bool read(const Node& n, std::vector<T>& out) {
        if (n.kind != Node::Kind::Array) return invalid_type(n, "a sequence");
        out.clear();
        out.reserve(n.items.size());
        for (const auto& item : n.items) {
            // Each element is read directly into its new place in the vector; the first bad
            // element ends the loop.
            if (!read(item, out.emplace_back())) return false;
        }
        return true;
    }

    template <detail::IsEnum E>
    bool read(const Node& n, E& out) {
        const auto& names = detail::Enum<E>::names;
        std::size_t index = 0;
        // The comma expression assigns only after a successful lookup, and the cast relies on the
        // names being listed by enumerator value.
        if (n.kind == Node::Kind::String) return lookup(n.s, n.end, names, index) && (out = E(index), true);
        if (n.kind != Node::Kind::Object) return invalid_type(n, "variant identifier");
        // An object such as {"F60":null} is also accepted. The checks follow the text: the first
        // key, then its value, then a possible second key, so the earliest problem is the one
        // reported.
        if (!first_key_variant(n, names, index)) return false;
        if (n.items[0].kind != Node::Kind::Null) return invalid_type(n.items[0], "unit");
        if (!single_key(n)) return false;
        out = E(index);
        return true;
    }

    template <detail::IsVariant T>
    bool read(const Node& n, T& out) {
        const auto& names = detail::variant_names<T>;
        std::size_t index = 0;
        // The lambdas below cannot return from `read` themselves, so they leave their outcome in
        // `ok`.
        bool ok = true;
        if (n.kind == Node::Kind::String) {
            if (!lookup(n.s, n.end, names, index)) return false;
            detail::with_alternative<T>(index, [&](auto, const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                if constexpr (detail::IsNewtype<A>) {
                    // A bare string can only name an alternative without payload: "Ping" is
                    // complete, but "Activate" needs its window and must be written as an object
                    // with one key.
                    ok = error("invalid type: unit variant, expected newtype variant", n.end);
                } else {
                    out = typename A::Kind{};
                }
            });
            return ok;
        }
        if (n.kind != Node::Kind::Object) return invalid_type(n, "variant identifier");
        if (!first_key_variant(n, names, index)) return false;
        detail::with_alternative<T>(index, [&](auto, const auto& a) {
            using A = std::remove_cvref_t<decltype(a)>;
            // The alternative is built separately and moved into `out` only when its payload and
            // the number of keys are right.
            typename A::Kind kind{};
            if constexpr (detail::IsNewtype<A>) {
                // The payload's type comes from the member pointer, so this call goes to the
                // overload for that type, for example the record overload for a window.
                ok = read(n.items[0], kind.*(a.member));
            } else if (n.items[0].kind != Node::Kind::Null) {
                ok = invalid_type(n.items[0], "unit");
            }
            if (ok && !single_key(n)) ok = false;
            if (ok) out = std::move(kind);
        });
        return ok;
    }

    template <detail::IsRecord T>
    bool read(const Node& n, T& out) {
        using R = detail::Record<T>;
        constexpr std::size_t count = std::tuple_size_v<decltype(R::fields)>;
        bool ok = true;
        // A record can be read from an array, by position, or from an object, by name.
        if (n.kind == Node::Kind::Array) {
            for_each_indexed(R::fields, [&](auto index, const auto& f) {
                // The index test skips fields the array is too short for. A bad element is
                // therefore reported before a wrong length, as it comes earlier in the text.
                if (ok && index() < n.items.size()) ok = read(n.items[index()], out.*(f.member));
            });
            if (!ok) return false;
            // The array form has to give every field, optional ones included; they can be null but
            // not left out.
            if (n.items.size() < count) {
                return error("invalid length " + std::to_string(n.items.size()) + ", expected struct " +
                                 std::string(R::name) + " with " + std::to_string(count) + " elements",
                             n.end);
            }
            if (n.items.size() > count)
                return error("trailing characters", next_token_end(n.items[count - 1].end));
            return true;
        }
        if (n.kind != Node::Kind::Object) return invalid_type(n, "struct " + std::string(R::name));
        // One flag per field, by its place in the descriptor, for finding both repeated and
        // missing fields.
        std::array<bool, count> seen{};
        for (std::size_t k = 0; k < n.keys.size() && ok; ++k) {
            for_each_indexed(R::fields, [&](auto index, const auto& f) {
                // A key that matches no field falls through for every field, so unknown keys and
                // their values are ignored.
                if (!ok || f.name != n.keys[k]) return;
                // The duplicate is reported at the end of the repeated key, before its value is
                // looked at.
                if (seen[index()]) {
                    ok = error("duplicate field `" + n.keys[k] + "`", n.key_ends[k]);
                    return;
                }
                seen[index()] = true;
                ok = read(n.items[k], out.*(f.member));
            });
        }
        if (!ok) return false;
        // Runs after all keys, so a problem within a value takes precedence over a missing field.
        // Of several missing fields, the first in descriptor order is named.
        for_each_indexed(R::fields, [&](auto index, const auto& f) {
            using M = std::remove_cvref_t<decltype(out.*(f.member))>;
            // An absent optional field is no error, and the member keeps the value it had in
            // `out`.
            if (ok && !seen[index()] && !IsOptional<M>::value) {
                ok = error("missing field `" + std::string(f.name) + "`", n.end);
            }
        });
        return ok;
    }

  private:
    // Returning false lets callers record the problem and leave in one statement, as in `return
    // error(...)`.
    bool error(std::string reason, std::size_t pos) {
        fail = Fail{std::move(reason), pos};
        return false;
    }
    bool invalid_type(const Node& n, std::string_view expected) {
        // The position is the end of the offending value, not its start: for an array or object
        // that is after the closing bracket.
        return error("invalid type: " + unexpected(n) + ", expected " + std::string(expected), n.end);
    }
    bool invalid_value(const Node& n, std::string_view expected) {
        return error("invalid value: " + unexpected(n) + ", expected " + std::string(expected), n.end);
    }

    template <std::size_t N>
    bool lookup(const std::string& name, std::size_t pos, const std::array<std::string_view, N>& names,
                std::size_t& index) {
        for (std::size_t i = 0; i < N; ++i) {
            // Names must match exactly, including upper and lower case. `index` is written only on
            // a match.
            if (names[i] == name) {
                index = i;
                return true;
            }
        }
        return error(unknown_variant(name, names), pos);
    }
    template <std::size_t N>
    bool first_key_variant(const Node& n, const std::array<std::string_view, N>& names, std::size_t& index) {
        // Refusing the empty object here is what lets callers use `items[0]` and lets single_key
        // use the second key.
        if (n.keys.empty()) return error("invalid length 0, expected map with a single key", n.end);
        return lookup(n.keys[0], n.key_ends[0], names, index);
    }
    bool single_key(const Node& n) {
        if (n.keys.size() == 1) return true;
        // Call this only after first_key_variant: with an empty object already refused, a count
        // other than one means there is a second key, and the error is placed right after it.
        return error("invalid length " + std::to_string(n.keys.size()) + ", expected map with a single key",
                     n.key_ends[1]);
    }
    // Position after the first non-blank byte from `from` (the comma before a surplus element).
    std::size_t next_token_end(std::size_t from) const {
        while (from < text_.size() &&
               (text_[from] == ' ' || text_[from] == '\t' || text_[from] == '\n' || text_[from] == '\r')) {
            ++from;
        }
        return from + 1;
    }

    std::string_view text_;
};

JsonError at(std::string_view text, Fail fail) {
    JsonError e{std::move(fail.reason), 1, 0};
    // A position beyond the text is reported at its end.
    const auto end = std::min(fail.pos, text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++e.line;
            e.column = 0;
        } else {
            ++e.column;
        }
    }
    return e;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

template <class T>
quor::Result<T, JsonError> read_text(std::string_view text) {
    // A byte-order mark is not JSON (the parser would skip it silently).
    if (text.starts_with("\xEF\xBB\xBF")) return quor::Err{at(text, Fail{"expected value", 1})};
    // Shared by the iterator, which moves it, and the builder, which reads it to set positions;
    // both hold its address, so it must live until parsing is done.
    const char* furthest = text.data();
    TreeBuilder builder(text, &furthest);
    TrackingIterator first(text.data(), &furthest);
    TrackingIterator last(text.data() + text.size(), nullptr);
    // Not strict: the parser stops after the first value and the rest is checked below, after
    // decoding, so that a value's own problems are reported before trailing bytes.
    nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, false, false);
    // Has to come before decoding, because a failed parse leaves an incomplete tree. The return
    // value of the parser is not needed, since each failure is recorded in the builder.
    if (builder.fail) return quor::Err{at(text, std::move(*builder.fail))};
    Decoder decoder(text);
    // Decoding starts from a default value, so T must be default-constructible, and optional
    // fields absent from the text keep their defaults.
    T value{};
    if (!decoder.read(builder.root, value)) return quor::Err{at(text, std::move(*decoder.fail))};
    // Blanks after the value, such as a final newline, are accepted. The first other byte is an
    // error with the position just after it, so a second value in the same text is refused.
    for (std::size_t i = builder.root.end; i < text.size(); ++i) {
        if (!is_blank(text[i])) return quor::Err{at(text, Fail{"trailing characters", i + 1})};
    }
    return value;
}

}  // namespace

std::string JsonError::message() const {
    return reason + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string to_debug_string(const JsonError& e) {
    // The reason is quoted and escaped, which keeps a newline taken from the input from breaking
    // the output line.
    return "Error(" + debug_quoted(e.reason) + ", line: " + std::to_string(e.line) +
           ", column: " + std::to_string(e.column) + ")";
}

// Each reader below only fixes the type for read_text, and the type's description decides which
// texts are accepted. Because read_text is local to this source, another top-level type needs a
// description in descriptors.hpp and a function of its own here.
quor::Result<Resolution, JsonError> read_resolution(std::string_view text) {
    return read_text<Resolution>(text);
}
quor::Result<Fps, JsonError> read_fps(std::string_view text) {
    return read_text<Fps>(text);
}
quor::Result<RenderingWindowProperties, JsonError> read_rendering_window_properties(std::string_view text) {
    return read_text<RenderingWindowProperties>(text);
}
quor::Result<RenderingWindow, JsonError> read_rendering_window(std::string_view text) {
    return read_text<RenderingWindow>(text);
}
quor::Result<CliArgs, JsonError> read_cli_args(std::string_view text) {
    return read_text<CliArgs>(text);
}
quor::Result<ServerMessage, JsonError> read_server_message(std::string_view text) {
    return read_text<ServerMessage>(text);
}
quor::Result<ClientMessage, JsonError> read_client_message(std::string_view text) {
    return read_text<ClientMessage>(text);
}

}  // namespace common_brel
