/*
 * Writes floating-point numbers as text in a JSON, a debug and a display layout, and quotes
 * strings for debug output. The layouts share one path: the sign and special values are handled
 * first, then the shortest round-trip digits and their exponent are taken from the magnitude, and
 * these are placed as a plain decimal or with an exponent. The layouts differ in when they switch
 * to an exponent and in whether whole numbers get ".0".
 */
#include "float_text.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common_brel/debug_form.hpp"

namespace common_brel {
namespace {

// A finite, non-zero magnitude as digits d1 d2 ... dn and the exponent of d1: value = d1.d2...dn * 10^exp.
struct Digits {
    std::string digits;
    int exp = 0;
};

// The value must be finite and not zero, and its sign is lost, so callers write the sign
// themselves. For example, 1234.5 prints as "1.2345e+03", which gives digits "12345" and exp 3;
// atoi accepts the plus sign and the leading zero.
template <class T>
Digits shortest_digits(T v) {
    std::array<char, 64> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::scientific);
    (void)ec;  // 64 bytes always hold a float in scientific form
    std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
    auto e = text.find('e');
    Digits d;
    for (char c : text.substr(0, e)) {
        if (c != '.') d.digits.push_back(c);
    }
    d.exp = std::atoi(std::string(text.substr(e + 1)).c_str());
    return d;
}

// A negative count must not reach the cast, where it would become a huge size.
void append_zeros(std::string& out, int n) {
    if (n > 0) out.append(static_cast<std::size_t>(n), '0');
}

// Plain decimal: digits placed by the exponent, ".0" added for whole values when asked.
void append_decimal(std::string& out, const Digits& d, bool whole_fraction) {
    // Three cases by where the point falls: "15" with exp -3 has point -2 and gives "0.0015"; "12"
    // with exp 3 has point 4 and gives "1200"; "12345" with exp 1 has point 2 and gives "12.345".
    const int len = static_cast<int>(d.digits.size());
    const int point = d.exp + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        append_zeros(out, -point);
        out += d.digits;
    } else if (point >= len) {
        out += d.digits;
        append_zeros(out, point - len);
        if (whole_fraction) out += ".0";
    } else {
        out.append(d.digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(point));
    }
}

void append_exponent(std::string& out, const Digits& d) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
        out += '.';
        out.append(d.digits, 1);
    }
    out += 'e';
    out += std::to_string(d.exp);
}

template <class T>
void append_json(std::string& out, T v, int max_point, int min_point) {
    if (std::signbit(v)) out += '-';
    if (v == 0) {
        out += "0.0";
        return;
    }
    const Digits d = shortest_digits(v);
    const int point = d.exp + 1;
    // With the double limits 16 and -5, 1e15 has point 16 and stays decimal while 1e16 has 17 and
    // gets an exponent; 1e-5 has point -4 and stays decimal while 1e-6 has -5 and does not.
    if (point > min_point && point <= max_point) {
        append_decimal(out, d, true);
    } else {
        append_exponent(out, d);
    }
}

template <class T>
std::string debug_text(T v) {
    // NaN is tested before the sign, so its sign bit never shows; negative zero does keep its sign
    // and gives "-0.0".
    if (std::isnan(v)) return "NaN";
    std::string out;
    if (std::signbit(v)) out += '-';
    if (std::isinf(v)) return out + "inf";
    if (v == 0) return out + "0.0";
    const Digits d = shortest_digits(v);
    const T a = std::fabs(v);
    // The bounds are converted to T first, so the float nearest to 1e-4 compares equal to its
    // bound and prints as "0.0001".
    if (a < T(1e-4) || a >= T(1e16)) {
        append_exponent(out, d);
    } else {
        append_decimal(out, d, true);
    }
    return out;
}

template <class T>
std::string display_text(T v) {
    if (std::isnan(v)) return "NaN";
    std::string out;
    if (std::signbit(v)) out += '-';
    if (std::isinf(v)) return out + "inf";
    if (v == 0) return out + "0";
    // This layout never uses an exponent, so 1e20 is written with all its zeros, and 1.0 is just
    // "1".
    append_decimal(out, shortest_digits(v), false);
    return out;
}

}  // namespace

namespace detail {
void append_json_float(std::string& out, float v) {
    append_json(out, v, 13, -6);
}
void append_json_float(std::string& out, double v) {
    append_json(out, v, 16, -5);
}
}  // namespace detail

// The float overload matters: 0.1f gives "0.1" here, while widened to double it would show the
// extra digits of the double.
std::string debug_float(float v) {
    return debug_text(v);
}
std::string debug_float(double v) {
    return debug_text(v);
}
std::string display_float(float v) {
    return display_text(v);
}
std::string display_float(double v) {
    return display_text(v);
}

std::string debug_quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        // Plain char may be signed; as unsigned, bytes from 0x80 up pass the control test and are
        // copied unchanged, so UTF-8 text survives.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += "\\u{";
                    if (c >= 0x10) out += hex[c >> 4];
                    out += hex[c & 0xf];
                    out += '}';
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace common_brel
