// Feeds arbitrary bytes to the CliArgs and ServerMessage readers and to the message framer.
// Nothing may crash; every accepted value must write and read back equal (a value holding an
// infinite float writes null there and must then be refused); the framer must cut the same texts
// whether the bytes come at once or one by one, up to a break, and never take a part of a broken
// message for a message.
#include <algorithm>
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
    for (const auto& t : at_once) {
        if (t.size() > MessageFramer::max_buffered) std::abort();
        (void)read_server_message(t);
    }
    if (whole.overflowed() || whole.buffered() > MessageFramer::max_buffered) return;
    MessageFramer bytewise;
    std::vector<std::string> one_by_one;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (auto& t : bytewise.push(bytes.substr(i, 1))) one_by_one.push_back(std::move(t));
    }
    // A break drops the rest of its read, where one-byte reads go on: the same texts up to it, and all
    // of them when nothing broke.
    if (one_by_one.size() < at_once.size() || !std::equal(at_once.begin(), at_once.end(), one_by_one.begin()))
        std::abort();
    if (!whole.skipping() && (at_once != one_by_one || whole.buffered() != bytewise.buffered())) std::abort();
}

// A message whose texts are the names of messages, changed at one byte (the input's first three
// bytes say where and to what) and read in pieces of 1024: no text but the whole is a message, and the
// next write is read in step.
void check_broken_message(std::string_view input) {
    static const std::string message = [] {
        RenderingWindow w;
        w.name = "Exit";
        w.monitor_handle_name = R"("}},"Exit"]]"Ping"{"Ping":null}\"Exit\")" + std::string(1500, 'm');
        w.friendly_name = "Ping";
        return to_json(ServerMessage{ServerMessage::Activate{w}});
    }();
    if (input.size() < 3) return;
    std::string broken = message;
    broken[(static_cast<std::uint8_t>(input[0]) * 256U + static_cast<std::uint8_t>(input[1])) %
           broken.size()] = input[2];
    const auto is_message = [](std::string_view t) { return read_server_message(t).has_value(); };
    MessageFramer framer(is_message);
    for (std::size_t i = 0; i < broken.size(); i += 1024) {
        for (const auto& t : framer.push(std::string_view(broken).substr(i, 1024))) {
            if (t.size() != broken.size() && is_message(t)) std::abort();
        }
    }
    const auto next = framer.push("\"Pong\"");
    if (next.empty() || next.back() != "\"Pong\"") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_round_trip<CliArgs>(text);
    check_round_trip<ServerMessage>(text);
    check_framer(text);
    check_broken_message(text);
    return 0;
}
