/*
 * Turns the identity of a process into one line of text and back, and judges from such a record
 * whether that process still runs. A record for the calling process is put together from /proc,
 * written as five words and later parsed by whoever finds it. The judgement compares the record
 * with the caller's own and, where the two are comparable, with a fresh reading of the process's
 * stat text. Malformed or unreadable input gives an empty optional, so callers test the result
 * before using it.
 */
#include "process_owner.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace quor::platform {

namespace {

// The views point into `text`, which must outlive them. Runs of blanks give no empty words.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        const auto start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

template <class N>
std::optional<N> number(std::string_view text) {
    N value{};
    const auto* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // The number must fill the whole word: "12x", an empty word and a value too large for N all
    // give none.
    if (ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

std::optional<std::string> first_line(const char* path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line.empty()) return std::nullopt;
    return line;
}

}  // namespace

std::string owner_text(const ProcessOwner& owner) {
    return std::to_string(owner.uid) + " " + owner.boot_id + " " + owner.pid_namespace + " " +
           std::to_string(owner.pid) + " " + std::to_string(owner.start_time);
}

std::optional<ProcessOwner> parse_owner_text(std::string_view text) {
    const auto w = words(text);
    // A count of exactly five is what ties this to `owner_text`; a field added there has to be
    // added here too.
    if (w.size() != 5) return std::nullopt;
    const auto uid = number<uid_t>(w[0]);
    const auto pid = number<pid_t>(w[3]);
    const auto start = number<std::uint64_t>(w[4]);
    if (!uid || !pid || *pid <= 0 || !start) return std::nullopt;
    return ProcessOwner{*uid, std::string(w[1]), std::string(w[2]), *pid, *start};
}

std::optional<ProcessStat> parse_process_stat(std::string_view text) {
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses, so read after the
    // last ')'; the start time is the 20th field from the state on.
    const auto close = text.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    const auto w = words(text.substr(close + 1));
    // The state is field 3 and lands in w[0], so field 22, the start time, is w[19].
    if (w.size() < 20) return std::nullopt;
    const auto start = number<std::uint64_t>(w[19]);
    if (!start || w[0].size() != 1) return std::nullopt;
    return ProcessStat{*start, w[0] == "Z" || w[0] == "X" || w[0] == "x"};
}

std::optional<ProcessStat> read_process_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return parse_process_stat(text.str());
}

std::optional<ProcessOwner> this_process() {
    const auto boot = first_line("/proc/sys/kernel/random/boot_id");
    char link[64] = {};
    const auto n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    const pid_t pid = ::getpid();
    const auto stat = read_process_stat(pid);
    // `readlink` writes no terminator, so its count `n` sets the length of the string below.
    if (!boot || n <= 0 || !stat) return std::nullopt;
    // "pid:[4026531836]" -> "4026531836"
    std::string ns(link, static_cast<std::size_t>(n));
    const auto open = ns.find('[');
    const auto close = ns.find(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return std::nullopt;
    ns = ns.substr(open + 1, close - open - 1);
    // A blank inside the boot id would split it into two words and the written record could not be
    // parsed again.
    if (boot->find(' ') != std::string::npos) return std::nullopt;
    return ProcessOwner{::getuid(), *boot, ns, pid, stat->start_time};
}

OwnerLife owner_life(const ProcessOwner& owner, const ProcessOwner& self,
                     const std::function<std::optional<ProcessStat>(pid_t)>& stat_of) {
    // Process numbers mean something only within one boot and one namespace, so anything else is
    // left undecided before a number is compared.
    if (owner.uid != self.uid || owner.boot_id != self.boot_id || owner.pid_namespace != self.pid_namespace)
        return OwnerLife::Unknown;
    // The caller's own number needs no lookup; a different start time means an earlier process had
    // that number.
    if (owner.pid == self.pid)
        return owner.start_time == self.start_time ? OwnerLife::Running : OwnerLife::Ended;
    const auto stat = stat_of(owner.pid);
    if (!stat || stat->ended || stat->start_time != owner.start_time) return OwnerLife::Ended;
    return OwnerLife::Running;
}

}  // namespace quor::platform
