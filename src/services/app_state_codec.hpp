// The stored form of a desktop in the key-value store (the chosen one is persisted): the compact
// binary encoding of its fields in declaration order.
#pragma once

#include <optional>

#include "common_brel/data/rendering_window.hpp"
#include "webui/store.hpp"

namespace webui {
template <>
struct StoreCodec<common_brel::RenderingWindow> {
    static void encode(const common_brel::RenderingWindow& w, ByteWriter& out);
    /// None when any field is missing or out of its range (the reader is then failed).
    static std::optional<common_brel::RenderingWindow> decode(ByteReader& in);
};
}  // namespace webui
