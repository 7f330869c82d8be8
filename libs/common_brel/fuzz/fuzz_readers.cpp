// Feeds arbitrary bytes to the CliArgs and ServerMessage readers and to the message framer.
// Nothing may crash; every accepted value must write and read back equal (a value holding an
// infinite float writes null there and must then be refused); the framer must cut the same texts
// whether the bytes come at once or one by one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common_brel/json.hpp"
#include "common_brel/message_framer.hpp"

namespace {

using namespace common_brel;

bool finite(const RenderingWindow& w) {
    return std::isfinite(w.rotation) && std::isfinite(w.scale_factor) && std::isfinite(w.frequency);
}

bool finite(const CliArgs& a) {
    if (a.monitor && !finite(*a.monitor)) return false;
    for (const auto& w : a.initial_rendering_monitors) {
        if (!finite(w)) return false;
    }
    return true;
}

bool finite(const ServerMessage& m) {
    if (const auto* a = m.get_if<ServerMessage::Activate>()) return finite(a->window);
    if (const auto* d = m.get_if<ServerMessage::Deactivate>()) return finite(d->window);
    return true;
}

template <class T>
void check_round_trip(std::string_view text) {
    auto value = from_json<T>(text);
    if (!value) {
        if (value.error().reason.empty()) std::abort();
        return;
    }
    (void)to_debug_string(*value);
    const std::string written = to_json(*value);
    auto back = from_json<T>(written);
    if (!finite(*value)) {
        if (back) std::abort();
        return;
    }
    if (!back || !(*back == *value) || to_json(*back) != written) std::abort();
}

void check_framer(std::string_view bytes) {
    MessageFramer whole;
    auto at_once = whole.push(bytes);
    if (whole.overflowed()) return;
    MessageFramer bytewise;
    std::vector<std::string> one_by_one;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (auto& t : bytewise.push(bytes.substr(i, 1))) one_by_one.push_back(std::move(t));
    }
    if (at_once != one_by_one || whole.buffered() != bytewise.buffered()) std::abort();
    for (const auto& t : at_once) (void)read_server_message(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_round_trip<CliArgs>(text);
    check_round_trip<ServerMessage>(text);
    check_framer(text);
    return 0;
}
