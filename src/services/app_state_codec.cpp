/*
 * Writes a desktop as a bare sequence of values and reads it back with range checks. Nothing in
 * the stored bytes names a field, so encode and decode must keep the same order and the same kind
 * of value at each place. A change to either alone makes stored desktops unreadable or puts values
 * in the wrong fields.
 */
#include "services/app_state_codec.hpp"

#include <cstdint>

namespace webui {

namespace {

std::optional<std::uint32_t> u32(ByteReader& in) {
    auto v = in.varint();
    // Refuses what 32 bits cannot hold; the cast alone would turn 4294967296 into 0.
    if (!v || *v > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

template <class E>
std::optional<E> variant_index(ByteReader& in, std::uint64_t last) {
    auto v = in.varint();
    // `last` is the highest accepted value, itself included: with 6, the values 0 to 6 pass and 7
    // is refused. An enumerator added beyond it needs a higher bound in decode.
    if (!v || *v > last) return std::nullopt;
    return static_cast<E>(*v);
}

// Reads one field into `out`; false once any read has failed, so later fields are never used.
template <class T>
bool take(std::optional<T> value, T& out) {
    if (!value) return false;
    out = std::move(*value);
    return true;
}

}  // namespace

void StoreCodec<common_brel::RenderingWindow>::encode(const common_brel::RenderingWindow& w,
                                                      ByteWriter& out) {
    out.varint(w.id);
    out.string(w.name);
    out.string(w.monitor_handle_name);
    out.string(w.friendly_name);
    // Positions can be negative; zigzag keeps small ones short by mapping -1 to 1 and 1 to 2.
    out.zigzag32(w.x);
    out.zigzag32(w.y);
    out.varint(w.width);
    out.varint(w.height);
    out.f32(w.rotation);
    out.f64(w.scale_factor);
    out.f32(w.frequency);
    out.boolean(w.is_primary);
    out.boolean(w.properties.enabled);
    out.boolean(w.properties.is_virtual);
    out.varint(static_cast<std::uint64_t>(w.properties.capture_resolution));
    out.varint(static_cast<std::uint64_t>(w.properties.capture_fps));
}

std::optional<common_brel::RenderingWindow> StoreCodec<common_brel::RenderingWindow>::decode(ByteReader& in) {
    common_brel::RenderingWindow w;
    // The && chain fixes the reading order from left to right and stops at the first failure,
    // leaving a partly filled `w` that is then discarded.
    bool ok = take(u32(in), w.id) && take(in.string(), w.name) && take(in.string(), w.monitor_handle_name) &&
              take(in.string(), w.friendly_name) && take(in.zigzag32(), w.x) && take(in.zigzag32(), w.y) &&
              take(u32(in), w.width) && take(u32(in), w.height) && take(in.f32(), w.rotation) &&
              take(in.f64(), w.scale_factor) && take(in.f32(), w.frequency) &&
              take(in.boolean(), w.is_primary) && take(in.boolean(), w.properties.enabled) &&
              take(in.boolean(), w.properties.is_virtual) &&
              take(variant_index<common_brel::Resolution>(in, 6), w.properties.capture_resolution) &&
              take(variant_index<common_brel::Fps>(in, 4), w.properties.capture_fps);
    if (!ok) return std::nullopt;
    return w;
}

}  // namespace webui
