/*
 * Turns a route into its path text and back. An update page's release travels as one
 * percent-encoded segment, which parse_route decodes before handing it to parse_app_update; the
 * fixed paths are compared as they are. The two directions must change together, or a path written
 * by route_path would no longer be read back.
 */
#include "router.hpp"

namespace quor_veldra {

std::string percent_encode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // Taken as unsigned so that a byte from 0x80 up gives a shift result of 8 to 15; a signed
        // char could give a negative index into the table.
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> percent_decode(std::string_view text) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%4" has size 2, so 0 + 2 reaches it and decoding fails,
        // while "%41" has size 3 and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = digit(text[i + 1]);
        int lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

std::string route_path(const Route& route) {
    struct Visitor {
        std::string operator()(const Route::Splash&) const { return "/"; }
        std::string operator()(const Route::UserInfo&) const { return "/user"; }
        std::string operator()(const Route::Home&) const { return "/home"; }
        std::string operator()(const Route::UpdatePage& p) const {
            return "/update/" + percent_encode(to_string(p.app_update));
        }
    };
    return std::visit(Visitor{}, route.value);
}

std::optional<Route> parse_route(std::string_view path) {
    if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    if (auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
    if (path == "/" || path.empty()) return Route{Route::Splash{}};
    if (path == "/user") return Route{Route::UserInfo{}};
    if (path == "/home") return Route{Route::Home{}};
    constexpr std::string_view update = "/update/";
    if (path.starts_with(update)) {
        auto segment = path.substr(update.size());
        // percent_encode writes "/" as "%2F", so a bare slash here cannot come from route_path.
        if (segment.empty() || segment.find('/') != std::string_view::npos) return std::nullopt;
        auto decoded = percent_decode(segment);
        if (!decoded) return std::nullopt;
        auto parsed = parse_app_update(*decoded);
        if (!parsed) return std::nullopt;
        return Route{Route::UpdatePage{*parsed}};
    }
    return std::nullopt;
}

}  // namespace quor_veldra
