// Rules of the facilities that need no window system: capture output size, EDID names, physical
// sizes of virtual displays and which addresses may be opened.
#include <algorithm>
#include <cmath>

#include "platform/edid.hpp"
#include "platform/opener.hpp"
#include "platform/screen_capture.hpp"
#include "platform/virtual_displays.hpp"

namespace quor::platform {

// Only the width is fixed here; capture_output_size derives the height from the target's shape.
// R1080p on a 16:10 display therefore allows 1920 / 1.6 = 1200 lines. Captured gives no value,
// which means no limit.
std::optional<std::uint32_t> capture_target_width(CaptureResolution resolution) {
    switch (resolution) {
        case CaptureResolution::R480p:
            return 640;
        case CaptureResolution::R720p:
            return 1280;
        case CaptureResolution::R1080p:
            return 1920;
        case CaptureResolution::R1440p:
            return 2560;
        case CaptureResolution::R2160p:
            return 3840;
        case CaptureResolution::R4320p:
            return 7680;
        case CaptureResolution::Captured:
            break;
    }
    return std::nullopt;
}

namespace {

std::uint32_t truncated(double v) {
    // Written as a negated comparison so that NaN gives 0 too, like zero and negative values.
    // Out-of-range values are caught before the cast, where they would be undefined behaviour.
    if (!(v > 0.0)) return 0;
    return v >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(v);
}

}  // namespace

FrameSize capture_output_size(const CaptureTarget& target, CaptureResolution resolution) {
    const std::uint64_t scale = truncated(target.scale_factor);
    // Both factors fit in 32 bits, so the 64-bit product cannot overflow; it is capped before
    // narrowing. 1440 points at scale 2 give 2880 pixels.
    const auto src_w = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(truncated(target.width_points) * scale, 0xffffffffu));
    const auto src_h = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(truncated(target.height_points) * scale, 0xffffffffu));
    FrameSize out{src_w, src_h};
    if (const auto width = capture_target_width(resolution)) {
        // A display without height has no aspect ratio; the source size (zero) is all there is.
        const double aspect = target.height_points > 0.0 ? target.width_points / target.height_points : 0.0;
        const std::uint32_t height = aspect > 0.0 ? truncated(*width / aspect) : 0;
        // The limit only shrinks. A 1440 x 900 target at scale 2 is 2880 x 1800: R1080p gives 1920
        // x 1200, while R4320p would allow 7680 x 4800 and so leaves the source size.
        out = {std::min(src_w, *width), std::min(src_h, height)};
    }
    // Both sides become even by dropping at most one pixel: 1365 turns into 1364, and 1 into 0.
    out.width -= out.width % 2;
    out.height -= out.height % 2;
    return out;
}

std::optional<std::string> edid_monitor_name(std::span<const std::uint8_t> edid) {
    if (edid.size() < 128) return std::nullopt;
    // The base block has four 18-byte descriptors, at 54, 72, 90 and 108. The last ends at 126,
    // before the extension count and the checksum.
    for (std::size_t at = 54; at + 18 <= 126; at += 18) {
        const auto d = edid.subspan(at, 18);
        // Leading zero bytes set a text descriptor apart from a detailed timing, and 0xFC marks
        // the monitor name.
        if (d[0] != 0 || d[1] != 0 || d[2] != 0 || d[3] != 0xFC) continue;
        std::string name;
        // The name has at most 13 bytes; a shorter one ends with a line feed and is padded with
        // blanks.
        for (std::size_t i = 5; i < 18 && d[i] != 0x0A; ++i) name.push_back(static_cast<char>(d[i]));
        while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
        if (name.empty()) return std::nullopt;
        return name;
    }
    return std::nullopt;
}

double size_in_millimetres(std::uint32_t pixels, std::uint32_t ppi) noexcept {
    // The product is already a double, so large pixel counts do not wrap. 1920 pixels at 96 ppi
    // give 508 mm.
    return ppi == 0 ? 0.0 : pixels * 25.4 / ppi;
}

bool is_openable_web_address(std::string_view address) noexcept {
    std::string_view rest;
    // Compares without regard to ASCII case, so the prefix must be given in lower case. On a match
    // it also sets rest to what follows the prefix, which the host check below reads.
    auto starts = [&](std::string_view prefix) {
        if (address.size() < prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            char c = address[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (c != prefix[i]) return false;
        }
        rest = address.substr(prefix.size());
        return true;
    };
    if (!starts("https://") && !starts("http://")) return false;
    // The host must be there; blanks and control characters have no place in an address.
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') return false;
    return std::none_of(address.begin(), address.end(), [](char c) {
        // Without the cast, bytes from 0x80 up could be negative where char is signed and would
        // count as control characters.
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
}

}  // namespace quor::platform
