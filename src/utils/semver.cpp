/*
 * Splits a version text from the back: build metadata first, then the pre-release part, then the
 * three numbers. Any part that breaks the rules makes the whole parse fail. Comparison goes the
 * other way, from the major number down to the build identifiers, and stops at the first
 * difference.
 */
#include "utils/semver.hpp"

#include <algorithm>
#include <charconv>

namespace quor_veldra {

namespace {

bool is_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A plain decimal without sign or leading zero: "0" passes, "01" does not. A value past 64 bits is
// refused too, since from_chars reports it as out of range.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits at dots and refuses empty identifiers, so "a..b", "a." and an empty text all fail. The
// numeric rule forbids leading zeros in all-digit identifiers: "01" fails as pre-release but
// passes as build metadata.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
    std::vector<std::string> out;
    while (true) {
        auto dot = s.find('.');
        auto id = s.substr(0, dot);
        if (id.empty()) return std::nullopt;
        for (char c : id) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return std::nullopt;
        }
        if (numeric_rule && is_digits(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
        out.emplace_back(id);
        if (dot == std::string_view::npos) break;
        s.remove_prefix(dot + 1);
    }
    return out;
}

std::strong_ordering compare_ids(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        bool na = is_digits(a[i]);
        bool nb = is_digits(b[i]);
        // Digit runs stay text and are never converted, so their length has no limit: "2" sorts
        // before "11" because it is shorter.
        if (na && nb) {
            // Longer digit runs are larger (no leading zeros in pre-release; build keeps text order on ties).
            if (a[i].size() != b[i].size()) return a[i].size() <=> b[i].size();
            if (auto c = a[i].compare(b[i]); c != 0) return c <=> 0;
        } else if (na != nb) {
            // An all-digit identifier ranks below one with a letter or hyphen, so "1" comes before
            // "alpha".
            return na ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = a[i].compare(b[i]); c != 0) {
            return c <=> 0;
        }
    }
    // With equal leading identifiers the longer list is greater: "alpha" comes before "alpha.1".
    return a.size() <=> b.size();
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
    SemVer v;
    // The build part must go before the search for '-', because it may hold hyphens itself: in
    // "1.2.3+a-b" there is no pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto b = identifiers(text.substr(plus + 1), false);
        if (!b) return std::nullopt;
        v.build = *b;
        text = text.substr(0, plus);
    }
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto p = identifiers(text.substr(dash + 1), true);
        if (!p) return std::nullopt;
        v.pre = *p;
        text = text.substr(0, dash);
    }
    auto d1 = text.find('.');
    if (d1 == std::string_view::npos) return std::nullopt;
    auto d2 = text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    auto ma = number(text.substr(0, d1));
    auto mi = number(text.substr(d1 + 1, d2 - d1 - 1));
    auto pa = number(text.substr(d2 + 1));
    if (!ma || !mi || !pa) return std::nullopt;
    v.major = *ma;
    v.minor = *mi;
    v.patch = *pa;
    return v;
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
    for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
    return s;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
    if (auto c = a.major <=> b.major; c != 0) return c;
    if (auto c = a.minor <=> b.minor; c != 0) return c;
    if (auto c = a.patch <=> b.patch; c != 0) return c;
    // A release is greater than its own pre-releases, so 1.2.3-beta.1 comes before 1.2.3. The list
    // comparison alone would say the opposite, as an empty list is the shorter one.
    if (a.pre.empty() != b.pre.empty())
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_ids(a.pre, b.pre); c != 0) return c;
    return compare_ids(a.build, b.build);
}

}  // namespace quor_veldra
