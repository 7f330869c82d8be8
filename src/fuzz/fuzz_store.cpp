// Feeds arbitrary bytes to the reader of the persisted desktop, both as the decompressed record and
// as the text of its file. Nothing may crash or grow past the store's bound; every accepted record
// must encode to bytes that read back to the same encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string_view>

#include "services/app_state_codec.hpp"
#include "webui/store.hpp"

namespace {

using Stored = std::optional<common_brel::RenderingWindow>;

void check_record(std::span<const std::uint8_t> bytes) {
    webui::ByteReader reader(bytes);
    auto value = webui::StoreCodec<Stored>::decode(reader);
    if (!value) return;
    if (!reader.ok()) std::abort();
    webui::ByteWriter first;
    webui::StoreCodec<Stored>::encode(*value, first);
    webui::ByteReader again(first.bytes());
    auto back = webui::StoreCodec<Stored>::decode(again);
    if (!back || !again.at_end()) std::abort();
    webui::ByteWriter second;
    webui::StoreCodec<Stored>::encode(*back, second);
    if (second.bytes() != first.bytes()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_record(std::span<const std::uint8_t>(data, size));
    auto file = webui::decode_file_text(std::string_view(reinterpret_cast<const char*>(data), size));
    if (file) {
        if (file->size() > webui::max_value_bytes) std::abort();
        check_record(*file);
    }
    return 0;
}
