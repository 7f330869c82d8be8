// Paths, their percent-encoding, the history and the view of the current route.
#include "webui/router.hpp"

#include "webui/component.hpp"

namespace webui {

// Makes text fit for URL paths and back, splits paths, and keeps a history whose current entry
// picks the page to show. The history is one state value, a list of entries and an index; each
// change leaves at least one entry, so the index stays inside the list. The route view strips the
// query and fragment from the current entry and asks the resolver for a page. Encoding works byte
// by byte, so "a/b c" becomes "a%2Fb%20c".
std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Unsigned, because a plain char may be negative and would then index before the digit
        // table.
        auto c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xf];
        }
    }
    return out;
}

namespace {
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Gives no value when a percent sign lacks two hex digits after it. "%2F" gives 2 * 16 + 15 = 47,
// the slash; a plus sign stays a plus sign.
std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex(text[i + 1]);
        int lo = hex(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::string_view route_path_only(std::string_view path) {
    if (auto hash = path.find('#'); hash != std::string_view::npos) path = path.substr(0, hash);
    if (auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
    return path;
}

// Drops one leading slash and adds nothing for a trailing one, but a doubled slash gives an empty
// segment: "/a//b/" yields "a", "", "b". The views point into the caller's text.
std::vector<std::string_view> path_segments(std::string_view path) {
    std::vector<std::string_view> out;
    if (path.starts_with('/')) path.remove_prefix(1);
    while (!path.empty()) {
        auto slash = path.find('/');
        out.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return out;
}

Router::Router(std::string initial) : state_(State{{std::move(initial)}, 0}) {}

std::string Router::current() const {
    const auto& s = state_.get();
    return s.entries[s.index];
}

void Router::push(std::string path) const {
    state_.update([&](State& s) {
        // Drops the entries ahead of the current one: with a, b, c and index 1, pushing d leaves
        // a, b, d and index 2.
        s.entries.resize(s.index + 1);
        s.entries.push_back(std::move(path));
        s.index = s.entries.size() - 1;
    });
}

void Router::replace(std::string path) const {
    state_.update([&](State& s) { s.entries[s.index] = std::move(path); });
}

void Router::go_back() const {
    if (state_.peek().index == 0) return;
    state_.update([](State& s) { --s.index; });
}

bool Router::can_go_back() const {
    return state_.get().index > 0;
}

std::vector<std::string> Router::history() const {
    const auto& s = state_.peek();
    return {s.entries.begin(), s.entries.begin() + static_cast<std::ptrdiff_t>(s.index) + 1};
}

namespace {
struct RouterViewProps {
    RouteResolver resolve;
    std::function<Element(std::string_view)> not_found;
};

Element default_not_found(std::string_view path) {
    return el("div")
        .cls("p-8 text-center")
        .children({el("h1").cls("text-2xl").child("Page not found"), el("p").child(std::string(path))});
}

// The page is keyed by the full route, so going from "/a?x=1" to "/a?x=2" mounts it anew, though
// the resolver sees "/a" both times.
Element RouterView(const RouterViewProps& props) {
    auto router = use_router();
    std::string full = router.current();
    // A view into full, which must live until the resolver and not_found have returned.
    std::string_view path = route_path_only(full);
    std::optional<Element> page = props.resolve ? props.resolve(path) : std::nullopt;
    Element shown = page ? *page : (props.not_found ? props.not_found(path) : default_not_found(path));
    // One instance per path: a new route mounts its page anew.
    return fragment({component(
                         +[](const Element& e) { return e; }, shown)
                         .key(full)});
}
}  // namespace

Element router_view(RouteResolver resolve, std::function<Element(std::string_view path)> not_found) {
    return component(RouterView, RouterViewProps{std::move(resolve), std::move(not_found)});
}

}  // namespace webui
