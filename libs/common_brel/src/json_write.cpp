/*
 * Turns the program's message values into compact JSON text. The to_json overloads all go through
 * json_of, which starts an empty string and lets overload resolution pick a write for the type.
 * Records, variants, optionals and vectors call write again for what they hold, so nesting in the
 * output follows nesting in the types. Names of fields, enum values and alternatives come from the
 * descriptor tables.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "common_brel/json.hpp"
#include "descriptors.hpp"
#include "float_text.hpp"

namespace common_brel {
namespace {

// A const char* argument would land here, because pointer to bool is a standard conversion and
// beats the one to std::string_view.
void write(std::string& out, bool v) {
    out += v ? "true" : "false";
}
void write(std::string& out, std::uint32_t v) {
    out += std::to_string(v);
}
void write(std::string& out, std::int32_t v) {
    out += std::to_string(v);
}

template <class F>
void write_float(std::string& out, F v) {
    // JSON has no spelling for NaN or infinity.
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    detail::append_json_float(out, v);
}
void write(std::string& out, float v) {
    write_float(out, v);
}
void write(std::string& out, double v) {
    write_float(out, v);
}

void write(std::string& out, std::string_view v) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : v) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the c < 0x20 test and
        // index hex below zero.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}
void write(std::string& out, const std::string& v) {
    write(out, std::string_view(v));
}

template <detail::IsEnum E>
void write(std::string& out, E v) {
    // The enumerator's value is the index, so enumerators must run from 0 in table order.
    write(out, detail::Enum<E>::names[static_cast<std::size_t>(v)]);
}

// Declared ahead for the optional and vector writers: argument-dependent lookup does not search
// the unnamed namespace.
template <detail::IsRecord T>
void write(std::string& out, const T& v);

template <class T>
void write(std::string& out, const std::optional<T>& v) {
    if (v) {
        write(out, *v);
    } else {
        out += "null";
    }
}

template <class T>
void write(std::string& out, const std::vector<T>& v) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i != 0) out += ',';
        write(out, v[i]);
    }
    out += ']';
}

template <detail::IsRecord T>
void write(std::string& out, const T& v) {
    out += '{';
    bool first = true;
    // The fold runs left to right, so keys follow tuple order, as in {"a":1,"b":2}.
    std::apply(
        [&](const auto&... f) {
            ((out += first ? "" : ",", first = false, write(out, f.name), out += ':',
              write(out, v.*(f.member))),
             ...);
        },
        detail::Record<T>::fields);
    out += '}';
}

template <detail::IsVariant T>
void write(std::string& out, const T& v) {
    detail::with_alternative<T>(v.index(), [&](auto index, const auto& a) {
        // An alternative A holding 5 gives {"A":5}; one without a payload gives just "B".
        if constexpr (detail::IsNewtype<std::remove_cvref_t<decltype(a)>>) {
            out += '{';
            write(out, a.name);
            out += ':';
            write(out, std::get<index()>(v.value).*(a.member));
            out += '}';
        } else {
            write(out, a.name);
        }
    });
}

template <class T>
std::string json_of(const T& v) {
    std::string out;
    write(out, v);
    return out;
}

}  // namespace

std::string to_json(Resolution v) {
    return json_of(v);
}
std::string to_json(Fps v) {
    return json_of(v);
}
std::string to_json(const RenderingWindowProperties& v) {
    return json_of(v);
}
std::string to_json(const RenderingWindow& v) {
    return json_of(v);
}
std::string to_json(const CliArgs& v) {
    return json_of(v);
}
std::string to_json(const ServerMessage& v) {
    return json_of(v);
}
std::string to_json(ClientMessage v) {
    return json_of(v);
}

}  // namespace common_brel
